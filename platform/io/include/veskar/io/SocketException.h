#pragma once

#include <QString>

#include <stdexcept>

namespace veskar {

/// A connection could not be made or broke (host not found, refused, reset); guard turns it into a
/// NetworkError.
class SocketException : public std::runtime_error
{
public:
    explicit SocketException(const QString& message)
        : std::runtime_error((QStringLiteral("SocketException: ") + message).toStdString())
    {
    }
};

} // namespace veskar
