#pragma once

// The application's one logger: an in-memory history of the newest 1000 records with a live stream for
// the log viewer, and the file "app.log" through AppFileObserver. Nothing goes to the console.

#include "core/StackTrace.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <mutex>

namespace veskar {

class AppError;
class AppFileObserver;

enum class LogLevel { Debug, Info, Warning, Error };

struct LogRecord
{
    LogLevel level = LogLevel::Info;
    /// "debug", "info", "warning", "error", or "provider" for a provider failure.
    QString title;
    QString message;
    /// The error's text form; empty when the record has no error.
    QString errorText;
    std::exception_ptr error;
    StackTrace stackTrace;
    QDateTime time;
    /// The failed provider's name; set on provider-failure records only.
    QString provider;

    /// The record as the file and the viewer show it; may span several lines.
    QString text() const;
};

/// "9:05:03 7ms": hour and milliseconds without leading zeros.
QString formatLogTime(const QTime& time);

class AppLogger : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 1000;

    /// A logger without a file.
    explicit AppLogger(QObject* parent = nullptr);
    explicit AppLogger(std::unique_ptr<AppFileObserver> fileObserver, QObject* parent = nullptr);
    ~AppLogger() override;

    void d(const QString& message);
    void i(const QString& message);
    void w(const QString& message);
    void e(const QString& message, std::exception_ptr error = nullptr, const StackTrace& stackTrace = {});
    /// One error record: "context: displayMessage (details)", carrying the error's cause and stack trace.
    void appError(const AppError& error, const QString& context = {});
    /// A failure of a dependency-container provider.
    void providerFailure(const QString& provider, std::exception_ptr error, const StackTrace& stackTrace = {});

    QList<LogRecord> history() const;
    AppFileObserver* fileObserver() const { return m_fileObserver.get(); }

signals:
    /// The live stream; emitted for every record, in the thread that logged it.
    void recorded(const veskar::LogRecord& record);

private:
    void add(LogRecord record);

    mutable std::mutex m_mutex; // records may come from worker threads
    QList<LogRecord> m_history;
    std::unique_ptr<AppFileObserver> m_fileObserver;
};

/// The process-wide logger, created at first use with the file in the application-data folder.
AppLogger& appLogger();

} // namespace veskar

Q_DECLARE_METATYPE(veskar::LogRecord)
