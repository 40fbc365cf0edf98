/*
 * Opens the preferences store and recovers from one kind of failure. call() passes other failures
 * on, while a format failure makes quarantineStore() rename the file so that a second open no
 * longer finds it.
 */
#include "app/bootstrap/PreferencesPreflight.h"

#include "core/AppError.h"
#include "core/AppLogger.h"

#include <veskar/io/FileSystemException.h>

#include <QDir>
#include <QFile>

namespace veskar::app {

PreferencesPreflight::PreferencesPreflight(std::function<QCoro::Task<>()> openStore,
                                           std::function<bool(const std::exception_ptr&)> isFormatFailure,
                                           std::function<QString()> supportFolder)
    : m_openStore(std::move(openStore))
    , m_isFormatFailure(std::move(isFormatFailure))
    , m_supportFolder(std::move(supportFolder))
{
}

QCoro::Task<> PreferencesPreflight::call() const
{
    // co_await is not allowed inside a catch handler, so the exception is kept here and dealt with
    // after it.
    std::exception_ptr failure;
    try {
        co_await m_openStore();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Without a classifier, any failure is passed on and the file stays where it is.
    if (!m_isFormatFailure || !m_isFormatFailure(failure))
        std::rethrow_exception(failure);

    appLogger().w(QStringLiteral("bootstrap/preferencesPreflight: preferences store is corrupt, moving it to %1 and "
                                 "starting clean (%2)")
                      .arg(QLatin1String(kQuarantineFile), describeException(failure)));
    quarantineStore();
    // There is no third try: a failure of this open reaches the caller.
    co_await m_openStore();
}

void PreferencesPreflight::quarantineStore() const
{
    const QDir folder(m_supportFolder());
    const QString store = folder.filePath(QLatin1String(kStoreFile));
    if (!QFile::exists(store))
        return;
    const QString quarantine = folder.filePath(QLatin1String(kQuarantineFile));
    // QFile::rename() does not overwrite an existing file, so an earlier quarantined store is
    // removed first and only the latest is kept.
    if (QFile::exists(quarantine) && !QFile::remove(quarantine))
        throw FileSystemException(QStringLiteral("cannot replace the moved-aside preferences store"), quarantine);
    if (!QFile::rename(store, quarantine))
        throw FileSystemException(QStringLiteral("cannot move the preferences store aside"), store);
}

} // namespace veskar::app
