/*
 * Builds the full message text once, at construction, and keeps the optional path apart for
 * handlers that need it alone.
 */
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace veskar {

/// A failed file-system operation; guard turns it into a FileAccessError carrying the path.
class FileSystemException : public std::runtime_error
{
public:
    // The base is initialised first, so describe reads the path before it is moved into the
    // member.
    explicit FileSystemException(const QString& message, std::optional<QString> path = std::nullopt)
        : std::runtime_error(describe(message, path).toStdString())
        , m_path(std::move(path))
    {
    }
    const std::optional<QString>& path() const noexcept { return m_path; }

private:
    // Message "denied" with path "/a" gives "FileSystemException: denied, path = '/a'".
    static QString describe(const QString& message, const std::optional<QString>& path)
    {
        QString text = QStringLiteral("FileSystemException: ") + message;
        if (path)
            text += QStringLiteral(", path = '%1'").arg(*path);
        return text;
    }

    std::optional<QString> m_path;
};

} // namespace veskar
