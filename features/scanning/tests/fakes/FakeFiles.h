/*
 * Backs file references with plain files in one folder, so tests can read, delete and count them
 * on disk. The repository turns bytes or an existing path into a new, uniquely named file and
 * returns a reference holding just the path and type. Both creating calls end in the synchronous
 * write, which tests can also call directly. Deletion goes through the reference; the repository's
 * own clean-up leaves the folder as it is.
 */
#pragma once

// Real files in a test folder, tracked like the temporary-file store's, without its database.

#include "shared/tempfiles/domain/FileRefRepository.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <memory>

namespace veskar::scanning::fakes {

class DiskFileRef : public tempfiles::FileRef
{
public:
    DiskFileRef(QString path, tempfiles::FileExtensionType type)
        : m_path(std::move(path))
        , m_type(type)
    {
    }
    QString path() const override { return m_path; }
    tempfiles::FileExtensionType type() const override { return m_type; }
    QCoro::Task<QByteArray> data() const override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + m_path.toStdString());
        co_return file.readAll();
    }
    QCoro::Task<> cleanUp() const override
    {
        // The reference outlives its file: afterwards exists() is false and data() throws.
        QFile::remove(m_path);
        co_return;
    }
    bool exists() const { return QFile::exists(m_path); }

private:
    QString m_path;
    tempfiles::FileExtensionType m_type;
};

class DiskFileRepository : public tempfiles::FileRefRepository
{
public:
    explicit DiskFileRepository(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
    }
    QCoro::Task<Result<tempfiles::FileRefPtr>> create(QByteArray data, tempfiles::FileExtensionType type) override
    {
        if (data.isEmpty())
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("empty")));
        co_return Result<tempfiles::FileRefPtr>(write(data, type));
    }
    QCoro::Task<Result<tempfiles::FileRefPtr>> createFromPath(QString path) override
    {
        QFile file(path);
        // A missing, unreadable or empty source is an error; a good one is copied and stays in
        // place.
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
            co_return Err(std::make_shared<FileAccessError>(path));
        co_return Result<tempfiles::FileRefPtr>(write(file.readAll(), tempfiles::tryDetectExt(path)));
    }
    QCoro::Task<> cleanUp() override { co_return; }

    std::shared_ptr<DiskFileRef> write(const QByteArray& data, tempfiles::FileExtensionType type)
    {
        const auto path = m_folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
                          + QLatin1Char('.') + tempfiles::extension(type);
        // The local QFile flushes and closes on return, so the caller can read the bytes at once.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        return std::make_shared<DiskFileRef>(path, type);
    }
    int fileCount() const { return int(QDir(m_folder).entryList(QDir::Files).size()); }

private:
    QString m_folder;
};

} // namespace veskar::scanning::fakes
