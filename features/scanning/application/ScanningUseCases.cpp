/*
 * Runs the single operations of scanning, each as a coroutine over one port, except matching,
 * which is plain computation. Port results and errors go back unchanged, and each port is held in
 * a local shared_ptr so that it outlives the wait. Matching goes through guard because
 * matchAnswers reports a mismatch by throwing. Template structures pass through a cache shared by
 * the whole process, whose list is never edited in place but swapped for a changed copy.
 */
#include "features/scanning/application/ScanningUseCases.h"

#include "core/Guard.h"

#include <list>

namespace veskar::scanning {

namespace {

// The limit is exclusive: an entry 299 seconds old is used, one of 300 seconds is fetched again.
constexpr qint64 kFreshSeconds = 5 * 60;
constexpr int kCacheLimit = 10;

struct CachedStructure
{
    QString shortUid;
    TemplateStructure structure;
    QDateTime fetchedAt;
};

// Least recently used first; replaced as a whole on every change.
std::shared_ptr<const std::list<CachedStructure>>& structureCache()
{
    // Holders of the old pointer keep a complete list while another call swaps in a new one. The
    // swap takes no lock, so callers must share one thread.
    static std::shared_ptr<const std::list<CachedStructure>> cache = std::make_shared<std::list<CachedStructure>>();
    return cache;
}

} // namespace

// An empty clock falls back to the current UTC time; a supplied one decides what counts as fresh.
FetchStructure::FetchStructure(std::shared_ptr<TemplateRepository> repository, std::function<QDateTime()> now)
    : m_repository(std::move(repository))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

void FetchStructure::clearCache()
{
    structureCache() = std::make_shared<std::list<CachedStructure>>();
}

QCoro::Task<Result<TemplateStructure>> FetchStructure::call(QString shortUid)
{
    const auto now = m_now();
    const auto current = structureCache();
    for (auto it = current->begin(); it != current->end(); ++it) {
        if (it->shortUid != shortUid || it->fetchedAt.secsTo(now) >= kFreshSeconds)
            continue;
        // Iterators of the old list do not belong to the copy, so the entry is found again by its
        // position. Moving it to the end marks it as last used: a hit on A turns A, B, C into B,
        // C, A. Its fetch time stays, so frequent use does not extend its freshness.
        auto next = std::make_shared<std::list<CachedStructure>>(*current);
        auto entry = std::next(next->begin(), std::distance(current->begin(), it));
        next->splice(next->end(), *next, entry);
        TemplateStructure found = it->structure;
        structureCache() = next;
        co_return found;
    }
    const auto repository = m_repository;
    auto fetching = repository->getByShortUid(shortUid);
    auto result = co_await fetching;
    if (result) {
        // Time has passed and other calls may have changed the cache during the fetch, so both the
        // clock and the cache are read again. Leaving out the same id keeps two overlapping
        // fetches from storing it twice.
        const auto stamp = m_now();
        auto next = std::make_shared<std::list<CachedStructure>>();
        for (const auto& entry : *structureCache())
            if (entry.fetchedAt.secsTo(stamp) < kFreshSeconds && entry.shortUid != shortUid)
                next->push_back(entry);
        // Trims to nine from the least recently used end, so the new entry makes ten.
        while (int(next->size()) >= kCacheLimit)
            next->pop_front();
        next->push_back({shortUid, result.value(), stamp});
        structureCache() = next;
    }
    co_return result;
}

EnsureAllJos::EnsureAllJos(std::shared_ptr<TemplateRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Result<Jos>> EnsureAllJos::call()
{
    const auto repository = m_repository;
    const QString wanted = QStringLiteral("Bez jednostki");
    // A failed listing ends the call before anything is created; otherwise an existing unit could
    // be created a second time.
    auto listing = repository->fetchJosList();
    const auto units = co_await listing;
    if (!units)
        co_return Err(units.error());
    // Case and outer spaces are ignored, so " bez Jednostki " counts as present; the first match
    // wins.
    for (const auto& unit : units.value())
        if (unit.name.trimmed().toLower() == wanted.toLower())
            co_return Jos(unit);
    auto creating = repository->createJos(wanted);
    co_return co_await creating;
}

QCoro::Task<Result<MatchedAnswers>> MatchAnswers::call(DetectionResults detection, TemplateStructure structure,
                                                       MatchRequest request)
{
    // matchAnswers takes references, so the closure owns the inputs while the task runs.
    auto matching = [detection = std::move(detection), structure = std::move(structure),
                     request = std::move(request)]() -> QCoro::Task<MatchedAnswers> {
        co_return matchAnswers(detection, structure, request);
    };
    auto guarded = guard(std::move(matching), QStringLiteral("scanner/matchAnswers"));
    co_return co_await guarded;
}

AnalyzeScan::AnalyzeScan(std::shared_ptr<FileAnalyzer> analyzer)
    : m_analyzer(std::move(analyzer))
{
}

QCoro::Task<Result<DetectionResults>> AnalyzeScan::call(PngRef page, StructureFetcher fetchStructure)
{
    const auto analyzer = m_analyzer;
    // The analyser receives a function for getting the structure, not the structure itself.
    auto analysing = analyzer->analyze(std::move(page), std::move(fetchStructure));
    co_return co_await analysing;
}

UploadData::UploadData(std::shared_ptr<TemplateRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Result<void>> UploadData::call(MatchedAnswers answers)
{
    const auto repository = m_repository;
    // There is no retry at this level; a failure goes straight back to the caller.
    auto uploading = repository->uploadMatchedAnswers(std::move(answers));
    co_return co_await uploading;
}

FetchScans::FetchScans(std::shared_ptr<ScannerConnection> connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<Result<QList<FileRefPtr>>> FetchScans::call(Scanner scanner)
{
    const auto connection = m_connection;
    auto scanning = connection->startScanning(std::move(scanner));
    co_return co_await scanning;
}

} // namespace veskar::scanning
