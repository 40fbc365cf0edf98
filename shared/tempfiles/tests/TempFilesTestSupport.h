#pragma once

#include "core/AppLogger.h"

#include <QList>
#include <QString>

#include <sqlite3.h>

#include <stdexcept>

namespace veskar::tempfiles::testing {

/// The log records written since the object was made.
class LogWindow
{
public:
    LogWindow()
        : m_start(appLogger().history().size())
    {
    }

    QList<LogRecord> records() const { return appLogger().history().mid(m_start); }

    bool contains(LogLevel level, const QString& message) const
    {
        for (const LogRecord& record : records()) {
            if (record.level == level && record.message == message)
                return true;
        }
        return false;
    }

    int count(LogLevel level) const
    {
        int n = 0;
        for (const LogRecord& record : records())
            n += record.level == level ? 1 : 0;
        return n;
    }

private:
    // The history keeps 1000 records; a test writes far fewer.
    qsizetype m_start;
};

/// A second connection to the store's file, for looking behind its back.
inline void runSql(const QString& databasePath, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(databasePath.toUtf8().constData(), &db);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(text);
}

} // namespace veskar::tempfiles::testing
