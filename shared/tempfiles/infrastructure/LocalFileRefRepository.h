#pragma once

#include "shared/tempfiles/domain/FileRefRepository.h"
#include "shared/tempfiles/infrastructure/TempFileConfig.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace veskar::tempfiles {

class LiteDb;

/// Tracked files in one private folder of the user (0700, files 0600), recorded in LiteDb.
/// Create it with std::make_shared: operations keep the object alive until they end.
class LocalFileRefRepository : public FileRefRepository, public std::enable_shared_from_this<LocalFileRefRepository>
{
public:
    using UuidGenerator = std::function<QString()>;
    using Clock = std::function<QDateTime()>;

    LocalFileRefRepository(std::shared_ptr<LiteDb> db, TempFileConfig config, UuidGenerator uuid,
                           QString folder = defaultFolder(), Clock now = &QDateTime::currentDateTime);

    /// "veskar_temp_files" in the user's cache folder: never shared with other accounts.
    static QString defaultFolder();
    const QString& folder() const noexcept { return m_folder; }

    QCoro::Task<Result<FileRefPtr>> create(QByteArray data, FileExtensionType type) override;
    QCoro::Task<Result<FileRefPtr>> createFromPath(QString path) override;
    QCoro::Task<> cleanUp() override;

private:
    using WriteStep = std::function<QCoro::Task<>(QString path)>;

    QCoro::Task<FileRefPtr> createBody(QByteArray data, FileExtensionType type);
    QCoro::Task<FileRefPtr> createFromPathBody(QString source);
    QCoro::Task<FileRefPtr> track(FileExtensionType type, WriteStep write);
    void ensureTempFilesDirectory() const;
    /// Throws unless the folder is a real folder owned by this user; narrows it to 0700.
    void checkPrivateFolder() const;
    bool isInFolder(const QString& path) const;
    QCoro::Task<> cleanUpExpiredFiles();
    QCoro::Task<> deleteExpiredFile(QString path, bool inFolder);
    QCoro::Task<> cleanUpOrphanedFiles();

    std::shared_ptr<LiteDb> m_db;
    TempFileConfig m_config;
    UuidGenerator m_uuid;
    QString m_folder;
    Clock m_now;
};

} // namespace veskar::tempfiles
