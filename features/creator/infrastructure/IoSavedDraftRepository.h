#pragma once

// Drafts as JSON files in "<application-support folder>/drafts", one "<uid>.json" per draft.

#include "features/creator/application/CreatorPorts.h"

#include <functional>

namespace veskar::creator {

/// Yields the application-support folder.
using FolderLookup = std::function<QString()>;

/// QStandardPaths::AppDataLocation.
QString applicationSupportFolder();

class IoSavedDraftRepository : public SavedDraftRepository
{
public:
    explicit IoSavedDraftRepository(FolderLookup appSupportFolder = &applicationSupportFolder);

    QCoro::Task<Result<>> save(SavedDraft draft) override;
    QCoro::Task<Result<QList<SavedDraft>>> fetchAll() override;
    QCoro::Task<Result<>> rename(QString uid, QString name) override;
    QCoro::Task<Result<>> remove(QString uid) override;

    QString draftsFolder() const;

private:
    FolderLookup m_appSupportFolder;
};

} // namespace veskar::creator
