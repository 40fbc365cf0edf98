#include "Replies.h"

#include "veskar/backend/BackendFailures.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace veskar::backend::detail {

namespace {

using nlohmann::ordered_json;

ordered_json tryParse(const QByteArray& body)
{
    return ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QString textOf(const ordered_json& object, std::initializer_list<const char*> keys)
{
    if (!object.is_object())
        return {};
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it == object.end())
            continue;
        if (it->is_string())
            return QString::fromStdString(it->get<std::string>());
        if (it->is_number_integer())
            return QString::number(it->get<qint64>());
    }
    return {};
}

} // namespace

ordered_json parseJson(const HttpReply& reply)
{
    if (reply.body.isEmpty())
        return nullptr;
    auto json = tryParse(reply.body);
    if (json.is_discarded())
        throw std::runtime_error("the backend sent a reply that is not JSON (HTTP " + std::to_string(reply.status)
                                 + ")");
    return json;
}

void throwRestFailure(const HttpReply& reply)
{
    const auto body = tryParse(reply.body);
    QString code = textOf(body, {"code"});
    QString message = textOf(body, {"message"});
    if (message.isEmpty())
        message = QStringLiteral("HTTP %1").arg(reply.status);
    // A reply without a code of its own (a proxy's 502) is known by its status. The server's code is kept
    // as sent: the failure mapping knows every code (and the 401) that means a lost session.
    if (code.isEmpty())
        code = QString::number(reply.status);
    throw PostgrestException(code, message, reply.status);
}

void throwAuthFailure(const HttpReply& reply)
{
    const auto body = tryParse(reply.body);
    QString message = textOf(body, {"msg", "error_description", "message", "error"});
    if (message.isEmpty())
        message = QStringLiteral("HTTP %1").arg(reply.status);
    const QString errorCode = textOf(body, {"error_code"});
    if (!errorCode.isEmpty())
        message += QStringLiteral(" (%1)").arg(errorCode);
    throw AuthException(message, reply.status);
}

void throwStorageFailure(const HttpReply& reply)
{
    const auto body = tryParse(reply.body);
    // Older storage servers answer HTTP 400 with the real status in the body.
    QString status = textOf(body, {"statusCode"});
    if (status.isEmpty())
        status = QString::number(reply.status);
    QString message = textOf(body, {"message", "error"});
    if (message.isEmpty())
        message = QStringLiteral("HTTP %1").arg(reply.status);
    throw StorageException(message, status);
}

} // namespace veskar::backend::detail
