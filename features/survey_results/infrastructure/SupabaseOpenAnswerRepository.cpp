/*
 * Reads scanned open answers and their tags from the backend, and cuts the picture of one answer
 * out of its stored page. The references come first, as each carries the path, box and uids from
 * which a crop is later made. A crop is looked up in the cache, then cut from the cached page, and
 * only without one from a downloaded page; new pages and crops are stored on the way. Cache
 * access, decoding and cutting run on workers between the awaited requests. The bodies report
 * failure by throwing inside guardSupabase, whose task carries the Result.
 */
#include "features/survey_results/infrastructure/SupabaseOpenAnswerRepository.h"

#include "features/survey_results/infrastructure/CropCutter.h"
#include "features/survey_results/infrastructure/ResultsDtos.h"
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"

#include "shared/backend/BackendGuard.h"
#include "core/Utils.h"

#include <veskar/async/Worker.h>
#include <veskar/backend/BackendClient.h>

namespace veskar::results {

namespace {

const QString kBucket = QStringLiteral("TemplateFile");

/// A valid cached crop that decodes; a broken one is deleted so the crop is cut again.
std::optional<OpenAnswerCrop> cachedCrop(const OpenAnswerCache& cache, const QString& userId,
                                         const OpenAnswerOnScanRef& ref)
{
    const auto bytes = cache.read(userId, ref.cropCacheKey());
    if (!bytes)
        return std::nullopt;
    // The file holds the image bytes alone, so width and height have to be decoded from them, and
    // the same step shows up a broken file.
    const auto size = decodedSize(*bytes);
    if (!size) {
        cache.remove(userId, ref.cropCacheKey());
        return std::nullopt;
    }
    return OpenAnswerCrop{ref.questionUid, ref.answerOnScanUid, ref.scanPageUid, *bytes, size->first, size->second};
}

// The result of one cut: either crop is set or failure holds the reason. pageUnreadable marks a
// page that could not be decoded, which a new download may cure, as opposed to a failure of the
// crop itself.
struct CutOutcome
{
    std::optional<CropResult> crop;
    QString failure;
    bool pageUnreadable = false;
};

// storePage is true when the page was just downloaded and false when it came from the cache. A
// download that decodes is stored even if the crop fails, one that does not decode is never
// stored, and a cached page that does not decode is deleted.
CutOutcome cutAndStore(const OpenAnswerCache& cache, const QString& userId, const OpenAnswerOnScanRef& ref,
                       const QByteArray& page, bool storePage)
{
    auto cut = cutCrop(page, ref.bbox);
    if (auto* failure = std::get_if<QString>(&cut)) {
        // The text must equal the message of cutCrop exactly. If the two drift apart, a broken
        // cached page stays in place and is not fetched again, and a broken download gets stored.
        const bool unreadable = *failure == QLatin1String("Failed to decode image");
        if (unreadable && !storePage)
            cache.remove(userId, ref.pageCacheKey()); // a broken cached page is fetched again
        else if (storePage && !unreadable)
            cache.write(userId, ref.pageCacheKey(), page);
        return {std::nullopt, *failure, unreadable};
    }
    if (storePage)
        cache.write(userId, ref.pageCacheKey(), page);
    const CropResult& crop = std::get<CropResult>(cut);
    // The crop goes back to the caller from memory, so a failed write costs no more than another
    // cut next time.
    cache.write(userId, ref.cropCacheKey(), crop.bytes);
    return {crop, {}, false};
}

} // namespace

SupabaseOpenAnswerRepository::SupabaseOpenAnswerRepository(std::shared_ptr<backend::BackendClient> client,
                                                           std::shared_ptr<const OpenAnswerCache> cache)
    : m_client(std::move(client))
    , m_cache(std::move(cache))
{
}

QCoro::Task<Result<QList<OpenAnswerOnScanRef>>> SupabaseOpenAnswerRepository::fetchOpenAnswerRefs(QString questionUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, questionUid]() -> QCoro::Task<QList<OpenAnswerOnScanRef>> {
            auto query = client->from(QStringLiteral("Answer"));
            query
                .select(
                    QStringLiteral("uid, question_uid, AnswerOnScan(uid, x1, y1, x2, y2, scan_page_uid, "
                                   "AnswerOnScanTag(AnswerTag(uid, name)), ScanPage(uid, file_path, measurement_at))"))
                .eq(QStringLiteral("question_uid"), questionUid);
            // No row is a normal outcome and gives an empty list below, not an error. The request
            // is started in a statement of its own, apart from the co_await, and the other
            // requests here keep to the same form.
            auto pending = query.maybeSingle();
            const std::optional<Json> row = co_await std::move(pending);
            if (!row)
                co_return QList<OpenAnswerOnScanRef>();
            // Thousands of references with their dates: read them off the UI thread.
            auto reading = async::runOnWorker([row = *row] { return openAnswerRefsFromJson(row); });
            co_return co_await std::move(reading);
        },
        QStringLiteral("SupabaseOpenAnswerRepository.fetchOpenAnswerRefs"));
}

QCoro::Task<Result<OpenAnswerCrop>> SupabaseOpenAnswerRepository::fetchOpenAnswerCrop(OpenAnswerOnScanRef ref)
{
    auto client = m_client;
    auto cache = m_cache;
    return guardSupabase(
        [client, cache, ref]() -> QCoro::Task<OpenAnswerCrop> {
            // Has to come before any cache access, since the files lie in one folder per user.
            // Without a signed-in user it throws, so not even a cached crop is returned.
            const QString userId = requireUserId(*client);
            auto lookup = async::runOnWorker([cache, userId, ref] { return cachedCrop(*cache, userId, ref); });
            if (auto hit = co_await std::move(lookup))
                co_return *hit;

            auto pageLookup =
                async::runOnWorker([cache, userId, ref] { return cache->read(userId, ref.pageCacheKey()); });
            std::optional<QByteArray> page = co_await std::move(pageLookup);
            // Runs at most twice. If the first round uses a cached page that does not decode,
            // cutAndStore has deleted that page and the second round downloads it. A page
            // downloaded in the first round is not fetched again: its failure is thrown at once.
            for (int attempt = 0;; ++attempt) {
                const bool downloaded = !page;
                if (downloaded) {
                    auto download = client->storage(kBucket).download(ref.filePath);
                    page = co_await std::move(download);
                }
                auto cut = async::runOnWorker([cache, userId, ref, bytes = *page, downloaded] {
                    return cutAndStore(*cache, userId, ref, bytes, downloaded);
                });
                const CutOutcome outcome = co_await std::move(cut);
                if (outcome.crop)
                    co_return OpenAnswerCrop{ref.questionUid,     ref.answerOnScanUid, ref.scanPageUid,
                                             outcome.crop->bytes, outcome.crop->width, outcome.crop->height};
                // A cached page that no longer decodes is fetched once more from storage.
                if (outcome.pageUnreadable && !downloaded && attempt == 0) {
                    // An empty page is what makes the next round download, and it also sets
                    // storePage for the new bytes.
                    page.reset();
                    continue;
                }
                throw UnexpectedError(outcome.failure.isEmpty() ? QStringLiteral("Failed to crop image")
                                                                : outcome.failure);
            }
        },
        QStringLiteral("SupabaseOpenAnswerRepository.fetchOpenAnswerCrop"));
}

QCoro::Task<Result<QList<AnswerTag>>> SupabaseOpenAnswerRepository::fetchTags()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<AnswerTag>> {
            const QString userId = requireUserId(*client);
            auto query = client->from(QStringLiteral("AnswerTag"));
            query.select(QStringLiteral("uid, name")).eq(QStringLiteral("owner_uid"), userId);
            auto pending = query.execute();
            const Json rows = co_await std::move(pending);
            co_return readRows<AnswerTag>(rows, &answerTagFromJson);
        },
        QStringLiteral("SupabaseOpenAnswerRepository.fetchTags"));
}

QCoro::Task<Result<AnswerTag>> SupabaseOpenAnswerRepository::createTag(QString name)
{
    auto client = m_client;
    return guardSupabase(
        [client, name]() -> QCoro::Task<AnswerTag> {
            const QString userId = requireUserId(*client);
            // The uid is made here rather than by the backend, so the new tag can be returned
            // without reading the row back.
            const QString uid = generateUuid();
            auto query = client->from(QStringLiteral("AnswerTag"));
            query.insert(
                Json{{"uid", uid.toStdString()}, {"name", name.toStdString()}, {"owner_uid", userId.toStdString()}});
            auto pending = query.execute();
            co_await std::move(pending);
            co_return AnswerTag{uid, name};
        },
        QStringLiteral("SupabaseOpenAnswerRepository.createTag"));
}

QCoro::Task<Result<>> SupabaseOpenAnswerRepository::deleteTag(QString tagUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, tagUid]() -> QCoro::Task<> {
            auto query = client->from(QStringLiteral("AnswerTag"));
            // This request names the tag row only, not the AnswerOnScanTag rows that refer to it.
            // openAnswerRefsFromJson skips an assignment whose AnswerTag is missing or null.
            query.remove().eq(QStringLiteral("uid"), tagUid);
            auto pending = query.execute();
            co_await std::move(pending);
        },
        QStringLiteral("SupabaseOpenAnswerRepository.deleteTag"));
}

QCoro::Task<Result<>> SupabaseOpenAnswerRepository::addTag(QString answerOnScanUid, QString tagUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, answerOnScanUid, tagUid]() -> QCoro::Task<> {
            auto query = client->from(QStringLiteral("AnswerOnScanTag"));
            // An assignment is identified by the answer and the tag together, so both columns are
            // named as the conflict key.
            query.insert(Json{{"answer_on_scan_uid", answerOnScanUid.toStdString()}, {"tag_uid", tagUid.toStdString()}})
                .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"), true);
            auto pending = query.execute();
            co_await std::move(pending);
        },
        QStringLiteral("SupabaseOpenAnswerRepository.addTag"));
}

QCoro::Task<Result<>> SupabaseOpenAnswerRepository::removeTag(QString answerOnScanUid, QString tagUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, answerOnScanUid, tagUid]() -> QCoro::Task<> {
            auto query = client->from(QStringLiteral("AnswerOnScanTag"));
            // Both filters are needed. Without the first the tag would be taken off other answers
            // too, and without the second this answer would lose its other tags.
            query.remove()
                .eq(QStringLiteral("answer_on_scan_uid"), answerOnScanUid)
                .eq(QStringLiteral("tag_uid"), tagUid);
            auto pending = query.execute();
            co_await std::move(pending);
        },
        QStringLiteral("SupabaseOpenAnswerRepository.removeTag"));
}

} // namespace veskar::results
