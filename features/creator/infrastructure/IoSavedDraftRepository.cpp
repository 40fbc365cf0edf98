/*
 * Saves, lists, renames and deletes drafts, one JSON file each. Each operation looks up the folder
 * first and then runs its work as a coroutine under guard, with a label naming the operation.
 * Saving and renaming share the same atomic write, but saving keeps the name already on disk.
 * Listing logs a bad file and goes on, while the other operations let most failures end them.
 */
#include "features/creator/infrastructure/IoSavedDraftRepository.h"

#include "core/AppLogger.h"
#include <veskar/io/FileSystemException.h>
#include "core/Guard.h"
#include "features/creator/infrastructure/SavedDraftDtos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace veskar::creator {

namespace {

// Throws FileSystemException when the file cannot be opened, which lets fetchAll log access
// trouble apart from bad content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file: ") + file.errorString(), path);
    return file.readAll();
}

/// Written through a temporary file renamed over the old one: a crash or a full disk keeps the earlier
/// draft whole instead of leaving cut JSON behind.
void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // The chain stops at the first failing step, so commit, which does the rename, is reached only
    // after write has accepted every byte. Without a commit the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemException(QStringLiteral("Cannot write file: ") + file.errorString(), path);
}

/// Draft uids come from file content and from callers; only a canonical UUID may become a file name,
/// so no uid can name a path outside the drafts folder.
void requireDraftUid(const QString& uid)
{
    if (!isCanonicalDraftUid(uid))
        throw UnexpectedError(QStringLiteral("Invalid draft uid: ") + uid);
}

} // namespace

QString applicationSupportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

IoSavedDraftRepository::IoSavedDraftRepository(FolderLookup appSupportFolder)
    : m_appSupportFolder(std::move(appSupportFolder))
{
}

QString IoSavedDraftRepository::draftsFolder() const
{
    // Asks the lookup on every call, so a changed answer takes effect with the next operation.
    return QDir(m_appSupportFolder()).filePath(QStringLiteral("drafts"));
}

QCoro::Task<Result<>> IoSavedDraftRepository::save(SavedDraft draft)
{
    const QString folder = draftsFolder();
    return guard(
        [folder, draft = std::move(draft)]() mutable -> QCoro::Task<> {
            // Comes before any disk access, so a bad uid creates neither the folder nor a file.
            requireDraftUid(draft.uid);
            // mkpath also creates missing parents and succeeds when the folder exists, so the
            // first save needs no setup.
            if (!QDir().mkpath(folder))
                throw FileSystemException(QStringLiteral("Cannot create the drafts folder"), folder);
            const QString path = QDir(folder).filePath(draft.uid + QStringLiteral(".json"));
            // The name in an existing file wins: saving a draft named "A" over a file since
            // renamed to "B" writes the new content under "B". The old file is read only as far as
            // the transfer record, so an unknown question type in it does not cost the name.
            if (QFileInfo::exists(path)) {
                try {
                    draft.name =
                        SavedDraftDto::fromJson(nlohmann::ordered_json::parse(readFile(path).toStdString())).name;
                } catch (...) {
                    // An unreadable earlier file keeps nothing: the draft's own name is used.
                }
            }
            writeFileAtomically(path, encodeDraftFile(draft));
            co_return;
        },
        QStringLiteral("creator/saveDraft"));
}

QCoro::Task<Result<QList<SavedDraft>>> IoSavedDraftRepository::fetchAll()
{
    const QString folder = draftsFolder();
    return guard(
        [folder]() -> QCoro::Task<QList<SavedDraft>> {
            QList<SavedDraft> drafts;
            const QDir dir(folder);
            if (!dir.exists())
                co_return drafts;
            // An unreadable folder would otherwise list as empty and look like having no drafts.
            if (!dir.isReadable())
                throw FileSystemException(QStringLiteral("Cannot list the drafts folder"), folder);
            // Listing by name gives drafts with equal save times a fixed order, which the stable
            // sort below keeps.
            const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            for (const auto& entry : entries) {
                if (!entry.fileName().endsWith(QStringLiteral(".json")))
                    continue;
                const QString path = entry.filePath();
                try {
                    auto draft = decodeDraftFile(readFile(path));
                    // save, rename and remove build the path from the uid alone. A copied file
                    // under another name would list the same uid twice, and acting on the copy
                    // would change the original.
                    if (!isCanonicalDraftUid(draft.uid) || draft.uid + QStringLiteral(".json") != entry.fileName())
                        throw DraftFormatException("the uid is no canonical UUID equal to the file name");
                    drafts.append(std::move(draft));
                } catch (const FileSystemException&) {
                    appLogger().appError(FileAccessError(path, std::current_exception(), StackTrace::capture()),
                                         QStringLiteral("creator/fetchSavedDrafts"));
                } catch (...) {
                    appLogger().appError(UnexpectedError(QStringLiteral("Invalid draft data: ") + path,
                                                         std::current_exception(), StackTrace::capture()),
                                         QStringLiteral("creator/fetchSavedDrafts"));
                }
            }
            // Newest first.
            std::stable_sort(drafts.begin(), drafts.end(),
                             [](const SavedDraft& a, const SavedDraft& b) { return a.lastSavedAt > b.lastSavedAt; });
            co_return drafts;
        },
        QStringLiteral("creator/fetchSavedDrafts"));
}

QCoro::Task<Result<>> IoSavedDraftRepository::rename(QString uid, QString name)
{
    const QString folder = draftsFolder();
    return guard(
        [folder, uid, name]() -> QCoro::Task<> {
            requireDraftUid(uid);
            const QString path = QDir(folder).filePath(uid + QStringLiteral(".json"));
            // Unlike save, this needs an existing file that decodes in full. The save time goes
            // back as it was read, so renaming does not count as a new save in the order of
            // fetchAll.
            auto draft = decodeDraftFile(readFile(path));
            draft.name = name;
            writeFileAtomically(path, encodeDraftFile(draft));
            co_return;
        },
        QStringLiteral("creator/renameDraft"));
}

QCoro::Task<Result<>> IoSavedDraftRepository::remove(QString uid)
{
    const QString folder = draftsFolder();
    return guard(
        [folder, uid]() -> QCoro::Task<> {
            requireDraftUid(uid);
            QFile file(QDir(folder).filePath(uid + QStringLiteral(".json")));
            // A file that is already gone counts as deleted, so a repeated delete succeeds.
            if (file.exists() && !file.remove())
                throw FileSystemException(QStringLiteral("Cannot delete file: ") + file.errorString(), file.fileName());
            co_return;
        },
        QStringLiteral("creator/deleteDraft"));
}

} // namespace veskar::creator
