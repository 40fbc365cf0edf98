#include "veskar/backend/BackendClient.h"

#include "Replies.h"
#include "veskar/backend/BackendFailures.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>

namespace veskar::backend {

using nlohmann::ordered_json;

namespace {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

bool isSocketLevel(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// "POST http://host:port/auth/v1/token: Connection refused". The query is left out: it is no secret
// today, but error texts end up in logs and technical details.
[[noreturn]] void throwTransportFailure(QNetworkReply* reply, const QByteArray& method)
{
    const QUrl url = reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    QString what = reply->errorString();
    what.replace(reply->url().toString(), url.toString());
    const QString message = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(method), url.toString(), what);
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw RequestAbortedException(message);
    if (isSocketLevel(reply->error()))
        throw SocketException(message);
    throw HttpClientException(message);
}

QList<std::pair<QByteArray, QByteArray>> jsonHeaders()
{
    return {{QByteArray("Content-Type"), QByteArray("application/json")}};
}

QByteArray jsonBytes(const ordered_json& json)
{
    return QByteArray::fromStdString(json.dump());
}

} // namespace

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

std::shared_ptr<BackendClient> BackendClient::create(BackendConfig config, std::shared_ptr<SessionStorage> storage)
{
    return std::shared_ptr<BackendClient>(new BackendClient(std::move(config), std::move(storage)));
}

BackendClient::BackendClient(BackendConfig config, std::shared_ptr<SessionStorage> storage)
    : m_config(std::move(config))
    , m_storage(std::move(storage))
    , m_network(new QNetworkAccessManager(this))
    , m_refreshTimer(new QTimer(this))
{
    qRegisterMetaType<AuthChangeEvent>();
    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &BackendClient::refreshInBackground);
}

BackendClient::~BackendClient()
{
    abortAll();
}

void BackendClient::abortAll()
{
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        reply->abort();
}

QUrl BackendClient::endpoint(const QByteArray& encodedPath, const QByteArray& encodedQuery) const
{
    QByteArray base = m_config.url.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith('/'))
        base.chop(1);
    QByteArray text = base + encodedPath;
    if (!encodedQuery.isEmpty())
        text += '?' + encodedQuery;
    // Strict parsing keeps every percent-escape exactly as the builder wrote it.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

QCoro::Task<HttpReply> BackendClient::send(QByteArray method, QUrl url,
                                           QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body, Auth auth)
{
    auto self = shared_from_this(); // the client outlives its requests
    QString bearer;
    if (auth == Auth::Bearer)
        bearer = co_await freshAccessToken();

    QNetworkRequest request(url);
    if (auth != Auth::None)
        request.setRawHeader("apikey", m_config.anonKey.toUtf8());
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    QPointer<QNetworkReply> reply = m_network->sendCustomRequest(request, method, body);
    co_await reply.get();
    if (!reply)
        throw RequestAbortedException(QStringLiteral("%1 request was dropped").arg(QString::fromLatin1(method)));
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throwTransportFailure(reply.get(), method);
    HttpReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    co_return out;
}

// ------------------------------------------------------------------------------------------------ auth

QCoro::Task<ordered_json> BackendClient::tokenRequest(QByteArray grantType, ordered_json body)
{
    auto self = shared_from_this();
    const QUrl url = endpoint(QByteArray("/auth/v1/token"), "grant_type=" + grantType);
    const HttpReply reply = co_await send(QByteArray("POST"), url, jsonHeaders(), jsonBytes(body), Auth::ApiKey);
    if (reply.status != 200)
        detail::throwAuthFailure(reply);
    co_return detail::parseJson(reply);
}

QCoro::Task<AuthResponse> BackendClient::signInWithPassword(const QString& email, const QString& password)
{
    auto self = shared_from_this();
    ordered_json body = ordered_json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    const ordered_json reply = co_await tokenRequest(QByteArray("password"), std::move(body));
    AuthResponse out;
    out.session = Session::fromJson(reply);
    if (reply.is_object() && reply.contains("user"))
        out.user = userFromJson(reply["user"]);
    if (out.session) {
        // A new sign-in lives in memory until the user's choice to be remembered is known.
        m_persist = false;
        adoptSession(*out.session, AuthChangeEvent::SignedIn);
    }
    co_return out;
}

QCoro::Task<Session> BackendClient::refreshSession()
{
    auto self = shared_from_this();
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing"));
    co_return co_await runRefresh(m_session->refreshToken);
}

QCoro::Task<Session> BackendClient::runRefresh(QString presentedToken)
{
    auto self = shared_from_this();
    auto permit = co_await m_refreshLock.acquire();
    // Whoever held the lock before us may have refreshed (or ended) this very session already.
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing"));
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return.
    if (m_session->refreshToken != presentedToken)
        co_return Session(*m_session);

    ordered_json body = ordered_json::object();
    body["refresh_token"] = presentedToken.toStdString();
    ordered_json reply;
    try {
        reply = co_await tokenRequest(QByteArray("refresh_token"), std::move(body));
    } catch (const AuthException&) {
        // The server refused the token (revoked, reused, unknown): this session is over.
        if (m_session && m_session->refreshToken == presentedToken)
            endSession();
        throw;
    }
    auto session = Session::fromJson(reply);
    if (!session)
        throw AuthException(QStringLiteral("The refresh reply holds no session"));
    if (!m_session || m_session->refreshToken != presentedToken)
        throw AuthException(QStringLiteral("The session ended while it was being refreshed"));
    adoptSession(*session, AuthChangeEvent::TokenRefreshed);
    co_return *session;
}

QCoro::Task<QString> BackendClient::freshAccessToken()
{
    auto self = shared_from_this();
    if (!m_session)
        co_return QString();
    if (nowSeconds() < m_session->expiresAt - refreshMargin().count())
        co_return QString(m_session->accessToken); // a copy: co_return would move the member out
    const Session stale = *m_session;
    try {
        co_return (co_await runRefresh(stale.refreshToken)).accessToken;
    } catch (const AuthException&) {
        throw;
    } catch (...) {
        // Not reachable now: the old token still serves until it really expires.
        if (nowSeconds() >= stale.expiresAt)
            throw;
    }
    co_return stale.accessToken;
}

QCoro::Task<> BackendClient::signOut()
{
    auto self = shared_from_this();
    if (!m_session)
        co_return;
    std::exception_ptr failure;
    try {
        // An expired access token would be refused by the logout endpoint; a refused refresh has ended
        // the session already.
        const QString token = co_await freshAccessToken();
        if (!token.isEmpty()) {
            const HttpReply reply =
                co_await send(QByteArray("POST"), endpoint(QByteArray("/auth/v1/logout"), QByteArray("scope=local")),
                              {}, QByteArray(), Auth::Bearer);
            if (reply.status >= 300 && reply.status != 401 && reply.status != 404)
                detail::throwAuthFailure(reply);
        }
    } catch (const AuthException&) {
        // The server does not know this session any more: it is over either way.
    } catch (...) {
        failure = std::current_exception();
    }
    // The user asked to leave: the local session ends even when the server could not be told.
    endSession();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<User> BackendClient::fetchUser()
{
    auto self = shared_from_this();
    if (!m_session)
        throw AuthException(QStringLiteral("Auth session missing"));
    const HttpReply reply =
        co_await send(QByteArray("GET"), endpoint(QByteArray("/auth/v1/user")), {}, QByteArray(), Auth::Bearer);
    if (reply.status != 200)
        detail::throwAuthFailure(reply);
    const auto user = userFromJson(detail::parseJson(reply));
    if (!user)
        throw AuthException(QStringLiteral("The user reply holds no user"), reply.status);
    co_return *user;
}

QCoro::Task<> BackendClient::initialize()
{
    auto self = shared_from_this();
    std::optional<Session> stored;
    if (m_storage) {
        if (const auto text = m_storage->readSession()) {
            const auto json = ordered_json::parse(*text, nullptr, false);
            stored = Session::fromJson(json);
            if (!stored)
                removeStored(); // unreadable: nothing to restore
        }
    }
    if (!stored) {
        emit authStateChanged(AuthChangeEvent::InitialSession);
        co_return;
    }
    // It was stored, so it is to be remembered.
    m_persist = true;
    m_session = std::move(stored);
    if (nowSeconds() >= m_session->expiresAt - refreshMargin().count()) {
        try {
            co_await runRefresh(m_session->refreshToken);
        } catch (const AuthException&) {
            co_return; // refused: the session was ended and announced
        } catch (...) {
            // Unreachable server: the stored session stays on disk for the next attempt, but this run
            // holds none.
            m_session.reset();
            throw;
        }
    } else {
        scheduleRefresh();
    }
    emit authStateChanged(AuthChangeEvent::InitialSession);
}

std::optional<User> BackendClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

void BackendClient::setSessionPersisted(bool persisted)
{
    m_persist = persisted;
    if (!m_storage)
        return;
    if (persisted)
        persist();
    else
        removeStored();
}

void BackendClient::adoptSession(Session session, AuthChangeEvent event)
{
    m_session = std::move(session);
    persist();
    scheduleRefresh();
    emit authStateChanged(event);
}

void BackendClient::endSession()
{
    m_refreshTimer->stop();
    const bool had = m_session.has_value();
    m_session.reset();
    removeStored();
    if (had)
        emit authStateChanged(AuthChangeEvent::SignedOut);
}

void BackendClient::persist()
{
    if (!m_persist || !m_storage || !m_session)
        return;
    try {
        m_storage->writeSession(m_session->toJson().dump());
    } catch (...) {
        // The session goes on in memory; a disk that cannot be written only costs the next start.
    }
}

void BackendClient::removeStored()
{
    if (!m_storage)
        return;
    try {
        m_storage->removeSession();
    } catch (...) {
        // Left on disk: the next start refreshes it, and the server refuses it once it has ended.
    }
}

std::chrono::seconds BackendClient::refreshMargin() const
{
    // A minute before expiry for the usual hour; a quarter of very short lifetimes (tests).
    const qint64 lifetime = m_session ? m_session->expiresIn : 3600;
    return std::chrono::seconds(std::clamp<qint64>(lifetime / 4, 1, 60));
}

void BackendClient::scheduleRefresh()
{
    m_refreshTimer->stop();
    if (!m_config.autoRefreshToken || !m_session)
        return;
    // In milliseconds: whole seconds would lose up to one second of the margin to truncation.
    const qint64 dueMs = (m_session->expiresAt - refreshMargin().count()) * 1000 - QDateTime::currentMSecsSinceEpoch();
    m_refreshTimer->start(std::chrono::milliseconds(std::max<qint64>(0, dueMs)));
}

void BackendClient::refreshInBackground()
{
    if (!m_session)
        return;
    // Fire and forget: failures are handled here, nothing may escape into the event loop.
    [](std::shared_ptr<BackendClient> self, QString token) -> QCoro::Task<> {
        try {
            co_await self->runRefresh(token);
        } catch (const AuthException&) {
            // The session has ended and SignedOut went out.
        } catch (...) {
            // Unreachable server: try again shortly, the access token may still serve meanwhile.
            if (self->m_session && self->m_session->refreshToken == token)
                self->m_refreshTimer->start(std::chrono::seconds(10));
        }
    }(shared_from_this(), m_session->refreshToken);
}

// ------------------------------------------------------------------------------------------------ REST

QueryBuilder BackendClient::from(const QString& table)
{
    return QueryBuilder(shared_from_this(), table);
}

QCoro::Task<ordered_json> BackendClient::rpc(const QString& function, ordered_json params, bool single)
{
    auto self = shared_from_this();
    auto headers = jsonHeaders();
    if (single)
        headers.append({QByteArray("Accept"), QByteArray("application/vnd.pgrst.object+json")});
    const QUrl url = endpoint("/rest/v1/rpc/" + encodeQueryValue(function));
    const HttpReply reply = co_await send(QByteArray("POST"), url, headers, jsonBytes(params), Auth::Bearer);
    if (reply.status >= 300)
        detail::throwRestFailure(reply);
    co_return detail::parseJson(reply);
}

QCoro::Task<QByteArray> BackendClient::rpcRaw(const QString& function, ordered_json params)
{
    auto self = shared_from_this();
    const QUrl url = endpoint("/rest/v1/rpc/" + encodeQueryValue(function));
    const HttpReply reply = co_await send(QByteArray("POST"), url, jsonHeaders(), jsonBytes(params), Auth::Bearer);
    if (reply.status >= 300)
        detail::throwRestFailure(reply);
    co_return reply.body;
}

StorageBucket BackendClient::storage(const QString& bucket)
{
    return StorageBucket(shared_from_this(), bucket);
}

} // namespace veskar::backend
