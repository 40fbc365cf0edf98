/*
 * Fetches the manifest, then the marks of its pages, and hands both to a worker that builds the
 * document. The steps run in one coroutine under `guard`, so callers get a single Result whichever
 * step fails.
 */
#include "features/exports/application/PrepareResponseExport.h"

#include "features/exports/domain/ResponseExportBuilder.h"

#include "core/Guard.h"

#include <veskar/async/Worker.h>

namespace veskar::exports {

PrepareResponseExport::PrepareResponseExport(std::shared_ptr<ResponseExportRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<Result<ResponseExportDocument>> PrepareResponseExport::call(QString templateUid, std::optional<QDate> start,
                                                                        std::optional<QDate> endExclusive) const
{
    // The coroutine captures this copy and not `this`, so it does not depend on the object staying
    // alive during the fetches.
    auto repository = m_repository;
    return guard(
        [repository, templateUid, start, endExclusive]() -> QCoro::Task<ResponseExportDocument> {
            auto manifestCall = getOrThrow(repository->fetchManifest(templateUid, start, endExclusive));
            const ResponseExportSource source = co_await std::move(manifestCall);
            QList<ExportMark> marks;
            // Without pages there are no marks to ask for, but the build still runs and gives
            // tables with headers and no records.
            if (!source.pages.isEmpty()) {
                QStringList uids;
                uids.reserve(source.pages.size());
                for (const ExportScanPage& page : source.pages)
                    uids << page.uid;
                auto marksCall = getOrThrow(repository->fetchMarks(templateUid, uids));
                marks = co_await std::move(marksCall);
            }
            // The lambda owns copies of its inputs, so the worker never reads this coroutine's
            // locals.
            auto building = async::runOnWorker([source, marks, start, endExclusive] {
                return ResponseExportBuilder::build(source, source.pages, marks, start, endExclusive);
            });
            ResponseExportDocument document = co_await std::move(building);
            co_return document;
        },
        QStringLiteral("surveyResults/prepareResponseExport"));
}

} // namespace veskar::exports
