/*
 * Checks how a log record becomes text, what the logger fills in for an application error or a
 * failed provider, and how its bounded history differs from its signal. The layout case builds its
 * record by hand, while the later ones log through a local AppLogger and read history() back, so
 * they share no records. Times of logged records are not known beforehand, so checks on their text
 * compare its end or format the record's own time.
 */
#include "core/AppError.h"
#include "core/AppLogger.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace veskar;

namespace {

LogRecord recordAt(QTime time, QString message)
{
    LogRecord record;
    record.level = LogLevel::Info;
    record.title = QStringLiteral("info");
    record.message = std::move(message);
    // The date never shows in the expected texts, which carry only the time of day.
    record.time = QDateTime(QDate(2026, 5, 4), time);
    return record;
}

} // namespace

TEST(AppLoggerTest, TimeHasNoLeadingZerosInHourAndMilliseconds)
{
    struct Case
    {
        QTime time;
        const char* expected;
    };
    // Minutes and seconds keep two digits, hours and milliseconds do not: 9, 5, 3 and 7 give
    // "9:05:03 7ms".
    const Case cases[] = {
        {QTime(9, 5, 3, 7), "9:05:03 7ms"},
        {QTime(0, 0, 0, 0), "0:00:00 0ms"},
        {QTime(23, 59, 59, 999), "23:59:59 999ms"},
        {QTime(12, 10, 40, 50), "12:10:40 50ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatLogTime(c.time), c.expected);
    }
}

TEST(AppLoggerTest, RecordTextAddsErrorAndStackTraceLines)
{
    auto record = recordAt(QTime(9, 5, 3, 7), "scanner/analyze");
    record.title = "error";
    EXPECT_EQ(record.text(), "[error] | 9:05:03 7ms | scanner/analyze");

    // The error adds a line of its own from errorText; without an error or a stack the text ends
    // at the message.
    record.error = std::make_exception_ptr(std::runtime_error("boom"));
    record.errorText = "boom";
    EXPECT_EQ(record.text(), "[error] | 9:05:03 7ms | scanner/analyze\nboom");

    record.stackTrace = StackTrace::fromText("#0 main");
    EXPECT_EQ(record.text(), "[error] | 9:05:03 7ms | scanner/analyze\nboom\nStackTrace: #0 main");
}

TEST(AppLoggerTest, AppErrorRecordReadsContextDisplayAndDetails)
{
    AppLogger logger;
    // The message is built as label, display message, then details in parentheses; the next call
    // has neither label nor details and gives the display message alone.
    logger.appError(ServerError("42501"), "printing/fetchPdf");
    logger.appError(NetworkError());
    const auto cause = std::make_exception_ptr(std::runtime_error("refused"));
    logger.appError(NetworkError(cause, StackTrace::fromText("#0 f")), "net");

    const auto history = logger.history();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0].level, LogLevel::Error);
    EXPECT_EQ(history[0].message, "printing/fetchPdf: Błąd serwera (42501) (code: 42501)");
    // A ServerError made without a cause leaves the record's error empty.
    EXPECT_FALSE(history[0].error);
    EXPECT_EQ(history[1].message, "Brak połączenia z internetem");
    EXPECT_TRUE(history[2].text().endsWith("| net: Brak połączenia z internetem\nrefused\nStackTrace: #0 f"));
}

TEST(AppLoggerTest, ProviderFailureHasItsOwnLayout)
{
    AppLogger logger;
    logger.providerFailure("settingProvider", std::make_exception_ptr(UnauthorizedError()),
                           StackTrace::fromText("#0 build"));
    const auto record = logger.history().value(0);
    EXPECT_EQ(record.level, LogLevel::Error);
    EXPECT_EQ(record.title, "provider");
    const QString text = record.text();
    // Nothing stands after the second bar on the first line, since this layout starts its message
    // with a line break.
    const QString head = "[provider] | " + formatLogTime(record.time.time()) + " | ";
    EXPECT_EQ(text, head + "\nsettingProvider failed\nERROR: \n\nUnauthorizedError\nSTACK TRACE: \n#0 build");
}

TEST(AppLoggerTest, HistoryKeepsTheNewestThousandAndStreamsEveryRecord)
{
    AppLogger logger;
    QSignalSpy stream(&logger, &AppLogger::recorded);
    for (int i = 0; i < 1005; ++i)
        logger.d(QString::number(i));
    logger.i("info");
    logger.w("warning");
    logger.e("error");

    const auto history = logger.history();
    ASSERT_EQ(history.size(), AppLogger::kHistoryLimit);
    // 1005 numbered records and three named ones make 1008; keeping 1000 drops 0 to 7, so "8" is
    // the oldest left.
    EXPECT_EQ(history.first().message, "8");
    EXPECT_EQ(history.last().title, "error");
    EXPECT_EQ(history[history.size() - 2].title, "warning");
    EXPECT_EQ(history[history.size() - 3].title, "info");
    ASSERT_EQ(stream.size(), 1008);
    EXPECT_EQ(stream.last().at(0).value<LogRecord>().message, "error");
}
