/*
 * Produces the PNG of one template page, looking in two process-wide caches before it downloads
 * the PDF and renders it. A page hit skips all other work, while a PDF hit skips only the
 * download. Errors travel as exceptions inside fetch, and the guard in fetchReferencePage turns
 * them into a Result. The caches are shared by all instances, so clearCaches empties them for
 * everyone.
 */
#include "features/scanning/infrastructure/SupabaseReferencePageRepository.h"

#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/OmrPlanning.h"
#include "features/scanning/infrastructure/PdfRasterizer.h"

#include "core/Guard.h"

#include <list>

namespace veskar::scanning {

namespace {

constexpr qint64 kLifetimeSeconds = 5 * 60;

template<typename V>
struct Entry
{
    QString key;
    V value;
    QDateTime storedAt;
};

/// First stored, first out; a hit does not move an entry. Replaced as a whole on every change.
template<typename V>
class ExpiringCache
{
public:
    explicit ExpiringCache(int capacity)
        : m_capacity(capacity)
    {
    }
    std::optional<V> find(const QString& key, const QDateTime& now) const
    {
        // The copied pointer pins one list: store and clear swap in a new list and never alter
        // this one.
        const auto entries = m_entries;
        // Two fetches that miss together can store the same key twice; the older live entry is
        // then the one returned. An entry exactly 300 seconds old is already a miss.
        for (const auto& entry : *entries)
            if (entry.key == key && entry.storedAt.secsTo(now) < kLifetimeSeconds)
                return entry.value;
        return std::nullopt;
    }
    void store(const QString& key, V value, const QDateTime& now)
    {
        auto next = std::make_shared<std::list<Entry<V>>>();
        for (const auto& entry : *m_entries)
            if (entry.storedAt.secsTo(now) < kLifetimeSeconds)
                next->push_back(entry);
        // Expired entries are gone by now, so live ones are dropped only for lack of room: with
        // capacity 3 and three live entries, the oldest goes. The capacity must be at least 1.
        while (int(next->size()) >= m_capacity)
            next->pop_front();
        next->push_back({key, std::move(value), now});
        m_entries = next;
    }
    void clear() { m_entries = std::make_shared<std::list<Entry<V>>>(); }

private:
    int m_capacity;
    std::shared_ptr<const std::list<Entry<V>>> m_entries = std::make_shared<std::list<Entry<V>>>();
};

ExpiringCache<ReferencePage>& pageCache()
{
    static ExpiringCache<ReferencePage> cache(8);
    return cache;
}

ExpiringCache<QByteArray>& pdfCache()
{
    static ExpiringCache<QByteArray> cache(3);
    return cache;
}

} // namespace

// The registry is kept by reference and must outlive this object. An empty `now` means the current
// UTC time.
SupabaseReferencePageRepository::SupabaseReferencePageRepository(std::shared_ptr<TemplateRepository> templates,
                                                                 host::PluginRegistry& registry,
                                                                 std::function<QDateTime()> now)
    : m_templates(std::move(templates))
    , m_registry(registry)
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

void SupabaseReferencePageRepository::clearCaches()
{
    pageCache().clear();
    pdfCache().clear();
}

QCoro::Task<Result<ReferencePage>> SupabaseReferencePageRepository::fetchReferencePage(QString templateShortUid,
                                                                                       int pageNumber)
{
    auto fetching = fetch(std::move(templateShortUid), pageNumber);
    auto guarded = guard(std::move(fetching), QStringLiteral("scanner/fetchReferencePage"));
    co_return co_await guarded;
}

QCoro::Task<ReferencePage> SupabaseReferencePageRepository::fetch(QString shortUid, int pageNumber)
{
    // Page 2 of "abc" is cached as "abc#2", while the PDF is cached under "abc" alone, so its
    // pages share one download.
    const QString key = shortUid + QLatin1Char('#') + QString::number(pageNumber);
    if (auto cached = pageCache().find(key, m_now()))
        co_return ReferencePage(*cached);

    QByteArray pdf;
    if (auto cachedPdf = pdfCache().find(shortUid, m_now())) {
        pdf = *cachedPdf;
    } else {
        const auto templates = m_templates;
        auto downloading = templates->fetchTemplatePdf(shortUid);
        auto downloaded = co_await downloading;
        if (!downloaded)
            downloaded.error()->raise();
        pdf = downloaded.value();
        // The clock is read again, so the lifetime counts from the end of the download.
        pdfCache().store(shortUid, pdf, m_now());
    }

    PdfRasterizer rasterizer(m_registry);
    auto opening = rasterizer.openBytes(pdf);
    const auto document = co_await opening;
    // A catch block cannot co_await, so the error is parked here until the document has been
    // closed.
    std::exception_ptr failure;
    ReferencePage page;
    try {
        if (pageNumber < 1 || pageNumber > document.pageCount)
            throw ScanDoesNotMatchTemplateError(
                QStringLiteral("QR points at page %1, but the template PDF of %2 has %3 pages")
                    .arg(pageNumber)
                    .arg(shortUid)
                    .arg(document.pageCount));
        auto sizing = rasterizer.pageSize(document.id, pageNumber);
        const QSizeF points = co_await sizing;
        // PDF points are 1/72 inch: a width of 595 gives 595 / 72 * 300 = 2479.17, so 2479 pixels.
        page.widthPx = int(roundHalfAwayFromZero(points.width() / 72.0 * 300.0));
        page.heightPx = int(roundHalfAwayFromZero(points.height() / 72.0 * 300.0));
        auto rendering = rasterizer.renderPage(document.id, pageNumber, page.widthPx, page.heightPx);
        const auto png = co_await rendering;
        if (!png)
            throw ScanDoesNotMatchTemplateError(
                QStringLiteral("Failed to render page %1 of template %2 as the alignment reference")
                    .arg(pageNumber)
                    .arg(shortUid));
        page.pngBytes = *png;
    } catch (...) {
        failure = std::current_exception();
    }
    auto closing = rasterizer.close(document.id);
    co_await closing;
    if (failure)
        std::rethrow_exception(failure);
    // Reached only on success, so a failed page is tried afresh next time.
    pageCache().store(key, page, m_now());
    co_return page;
}

} // namespace veskar::scanning
