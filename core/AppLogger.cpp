/*
 * Builds log records and hands them to the in-memory history, the optional file observer and the
 * recorded signal. The level methods, appError and providerFailure only fill a LogRecord; add is
 * the single way in and keeps history and file in one order under the mutex. The text layout of a
 * record is fixed here too.
 */
#include "core/AppLogger.h"

#include "core/AppError.h"
#include "core/AppFileObserver.h"

namespace veskar {

namespace {

QString titleOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Warning:
        return QStringLiteral("warning");
    case LogLevel::Error:
        break;
    }
    return QStringLiteral("error");
}

LogRecord makeRecord(LogLevel level, QString message)
{
    LogRecord record;
    record.level = level;
    record.title = titleOf(level);
    record.message = std::move(message);
    // Stamped before add takes the lock, so records from two threads can stand in the history
    // slightly out of time order.
    record.time = QDateTime::currentDateTime();
    return record;
}

} // namespace

QString formatLogTime(const QTime& time)
{
    return QStringLiteral("%1:%2:%3 %4ms")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec());
}

QString LogRecord::text() const
{
    // Both values go in through one arg call, so a percent sign in the title is not read as a
    // marker.
    QString text = QStringLiteral("[%1] | %2 | ").arg(title, formatLogTime(time.time()));
    if (!provider.isEmpty()) {
        // Provider records have their own layout and leave out message, which would only repeat
        // this line.
        text += QLatin1Char('\n') + provider + QStringLiteral(" failed");
        text += QStringLiteral("\nERROR: \n\n") + errorText;
        text += QStringLiteral("\nSTACK TRACE: \n") + stackTrace.toString();
        return text;
    }
    text += message;
    if (error)
        text += QLatin1Char('\n') + errorText;
    if (!stackTrace.isEmpty())
        text += QStringLiteral("\nStackTrace: ") + stackTrace.toString();
    return text;
}

AppLogger::AppLogger(QObject* parent)
    : AppLogger(std::unique_ptr<AppFileObserver>(), parent)
{
}

AppLogger::AppLogger(std::unique_ptr<AppFileObserver> fileObserver, QObject* parent)
    : QObject(parent)
    , m_fileObserver(std::move(fileObserver))
{
    // Needed to carry a LogRecord over a queued connection to a receiver in another thread.
    qRegisterMetaType<LogRecord>();
}

// Defined here because unique_ptr needs the complete AppFileObserver to delete it, and the header
// only declares that class.
AppLogger::~AppLogger() = default;

void AppLogger::d(const QString& message)
{
    add(makeRecord(LogLevel::Debug, message));
}

void AppLogger::i(const QString& message)
{
    add(makeRecord(LogLevel::Info, message));
}

void AppLogger::w(const QString& message)
{
    add(makeRecord(LogLevel::Warning, message));
}

void AppLogger::e(const QString& message, std::exception_ptr error, const StackTrace& stackTrace)
{
    auto record = makeRecord(LogLevel::Error, message);
    record.errorText = describeException(error);
    record.error = std::move(error);
    record.stackTrace = stackTrace;
    add(std::move(record));
}

void AppLogger::appError(const AppError& error, const QString& context)
{
    // A ServerError with code 42501 and the context "Sync" gives "Sync: Błąd serwera (42501)
    // (code: 42501)".
    QString message = context.isEmpty() ? QString() : context + QStringLiteral(": ");
    message += error.displayMessage();
    if (const auto details = error.details())
        message += QStringLiteral(" (") + *details + QLatin1Char(')');
    e(message, error.cause(), error.stackTrace());
}

void AppLogger::providerFailure(const QString& provider, std::exception_ptr error, const StackTrace& stackTrace)
{
    auto record = makeRecord(LogLevel::Error, provider + QStringLiteral(" failed"));
    record.title = QStringLiteral("provider");
    record.provider = provider;
    record.errorText = describeException(error);
    record.error = std::move(error);
    record.stackTrace = stackTrace;
    add(std::move(record));
}

QList<LogRecord> AppLogger::history() const
{
    std::lock_guard lock(m_mutex);
    return m_history;
}

void AppLogger::add(LogRecord record)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_history.size() >= kHistoryLimit)
            m_history.removeFirst();
        m_history.append(record);
        // Queued under the lock, so the file gets records in history order.
        if (m_fileObserver)
            m_fileObserver->onLog(record);
    }
    // Emitted after the lock is released: a directly connected slot may call history or log again,
    // which would deadlock on this non-recursive mutex. Signals from different threads may
    // therefore come in another order than the history.
    emit recorded(record);
}

AppLogger& appLogger()
{
    static AppLogger logger(std::make_unique<AppFileObserver>());
    return logger;
}

} // namespace veskar
