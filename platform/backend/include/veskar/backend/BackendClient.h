#pragma once

// The client of the hosted backend: auth (password sign-in, refresh, local sign-out, session events),
// the REST layer (tables and database functions) and storage, over one long-lived QNetworkAccessManager.
// Failures are thrown as the types of BackendFailures.h; guardSupabase maps them.
//
// Create it with BackendClient::create and keep the shared pointer: every request holds one, so the
// client outlives the requests it started.

#include "veskar/backend/QueryBuilder.h"
#include "veskar/backend/Session.h"
#include "veskar/backend/StorageBucket.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <veskar/async/AsyncSemaphore.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace veskar::backend {

struct BackendConfig
{
    /// The backend's base URL, e.g. "http://127.0.0.1:54321".
    QUrl url;
    QString anonKey;
    /// Refresh the access token in the background shortly before it expires.
    bool autoRefreshToken = true;
};

/// What a password sign-in answers. Either part may be missing from a malformed reply.
struct AuthResponse
{
    std::optional<Session> session;
    std::optional<User> user;
};

/// One HTTP reply of the backend.
struct HttpReply
{
    int status = 0;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};

class BackendClient : public QObject, public std::enable_shared_from_this<BackendClient>
{
    Q_OBJECT
public:
    static std::shared_ptr<BackendClient> create(BackendConfig config, std::shared_ptr<SessionStorage> storage = {});
    ~BackendClient() override;

    const BackendConfig& config() const noexcept { return m_config; }

    // ---- auth
    /// Restores a stored session (refreshing it when it has expired). A stored session the server no
    /// longer accepts is dropped; a socket failure propagates and keeps it for the next attempt.
    QCoro::Task<> initialize();
    /// The e-mail and password go out exactly as given. Throws AuthException (with the HTTP status) when
    /// the server refuses. A session in the reply becomes the current one (event SignedIn).
    QCoro::Task<AuthResponse> signInWithPassword(const QString& email, const QString& password);
    /// At most one refresh runs at a time; callers that come meanwhile get its outcome. A refusal by the
    /// server ends the session (event SignedOut) and throws AuthException.
    QCoro::Task<Session> refreshSession();
    /// Local scope: ends this session only. Refreshes first when the access token has expired; a 401 or
    /// 404 from the server means it was over already. The local session is cleared in every case.
    QCoro::Task<> signOut();
    /// `GET /auth/v1/user` with the current access token.
    QCoro::Task<User> fetchUser();

    const std::optional<Session>& currentSession() const noexcept { return m_session; }
    std::optional<User> currentUser() const;
    /// Whether the session is written to the SessionStorage. Turning it on writes the current session;
    /// turning it off removes the stored one. A new sign-in starts off: it lives in memory until asked.
    void setSessionPersisted(bool persisted);
    bool isSessionPersisted() const noexcept { return m_persist; }

    // ---- REST
    QueryBuilder from(const QString& table);
    /// `POST /rest/v1/rpc/<function>` with the parameters as a JSON object, keys in their order.
    QCoro::Task<nlohmann::ordered_json> rpc(const QString& function,
                                            nlohmann::ordered_json params = nlohmann::ordered_json::object(),
                                            bool single = false);
    /// The same call, its reply body left unparsed: for replies large enough that the caller reads them
    /// as a stream instead of building a JSON tree. A failed call throws as rpc() does.
    QCoro::Task<QByteArray> rpcRaw(const QString& function,
                                   nlohmann::ordered_json params = nlohmann::ordered_json::object());

    // ---- storage
    StorageBucket storage(const QString& bucket);

    /// Aborts every request in flight (they fail with RequestAbortedException).
    void abortAll();

    // ---- used by QueryBuilder and StorageBucket
    enum class Auth { None, ApiKey, Bearer };
    QCoro::Task<HttpReply> send(QByteArray method, QUrl url, QList<std::pair<QByteArray, QByteArray>> headers,
                                QByteArray body, Auth auth);
    QUrl endpoint(const QByteArray& encodedPath, const QByteArray& encodedQuery = {}) const;

signals:
    void authStateChanged(veskar::backend::AuthChangeEvent event);

private:
    BackendClient(BackendConfig config, std::shared_ptr<SessionStorage> storage);

    QCoro::Task<nlohmann::ordered_json> tokenRequest(QByteArray grantType, nlohmann::ordered_json body);
    QCoro::Task<Session> runRefresh(QString presentedToken);
    QCoro::Task<QString> freshAccessToken();
    void adoptSession(Session session, AuthChangeEvent event);
    void endSession();
    void persist();
    void removeStored();
    void scheduleRefresh();
    void refreshInBackground();
    std::chrono::seconds refreshMargin() const;

    BackendConfig m_config;
    std::shared_ptr<SessionStorage> m_storage;
    QNetworkAccessManager* m_network = nullptr; // child; lives as long as the client
    QTimer* m_refreshTimer = nullptr;
    std::optional<Session> m_session;
    bool m_persist = false;
    /// One refresh at a time: the server revokes a presented refresh token, so a second concurrent
    /// refresh with the same token would count as reuse and end the session.
    async::AsyncSemaphore m_refreshLock{1};
};

} // namespace veskar::backend

Q_DECLARE_METATYPE(veskar::backend::AuthChangeEvent)
