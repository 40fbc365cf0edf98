#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace veskar {

struct LogRecord;

/// Appends every record's text to "app.log" in the application-data folder, rotating it to "app.log.bak"
/// above 5 MiB - 1 byte. One writer thread takes the records in order, so each arrives whole and in
/// sequence; logging never waits for it and never fails its caller. With UI_TEST_RUN set nothing is written.
class AppFileObserver
{
public:
    static constexpr qint64 kRotateAbove = 5'242'879;

    /// Gives the folder for the log; an empty text means it could not be resolved.
    using FolderResolver = std::function<QString()>;

    explicit AppFileObserver(FolderResolver folder = &defaultFolder);
    ~AppFileObserver(); // writes what is queued, then stops the writer
    AppFileObserver(const AppFileObserver&) = delete;
    AppFileObserver& operator=(const AppFileObserver&) = delete;

    void onLog(const LogRecord& record);
    /// Blocks until every record queued so far has been written or reported.
    void flush();

    static QString defaultFolder();

private:
    struct Writer;
    std::unique_ptr<Writer> m_writer;
};

} // namespace veskar
