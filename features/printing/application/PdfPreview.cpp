/*
 * Renders the pages of a PDF to images for one preview entry and lets disposal stop that work. The
 * provider and the rendering coroutine share an atomic flag, which the rasterizer also polls
 * through its cancellation test.
 */
#include "features/printing/application/PdfPreview.h"

#include "features/printing/PrintingWiring.h"

#include <veskar/di/Container.h>

#include <QDebug>

#include <atomic>
#include <memory>

namespace veskar::printing {

QDebug operator<<(QDebug out, const PdfBytesKey& key)
{
    QDebugStateSaver saver(out);
    out.nospace() << "Uint8List(" << key.bytes.size() << " bytes @" << static_cast<const void*>(key.bytes.constData())
                  << ')';
    return out;
}

namespace {

QCoro::Task<QList<QByteArray>> renderPages(std::shared_ptr<PdfRasterizer> rasterizer, QByteArray pdf,
                                           std::shared_ptr<std::atomic<bool>> cancelled)
{
    auto rendering = rasterizer->rasterize(std::move(pdf), [cancelled] { return cancelled->load(); });
    Result<QList<QByteArray>> pages = co_await rendering;
    if (cancelled->load())
        co_return QList<QByteArray>{};
    // The notifier is loaded from a task of plain pages, so a failed Result has to leave the
    // coroutine as an exception.
    if (!pages)
        pages.error()->raise();
    co_return QList<QByteArray>(*pages);
}

} // namespace

const di::Family<PdfPreviewPages, PdfBytesKey> pdfPreviewProvider{
    QStringLiteral("pdfPreviewProvider"), [](di::Ref& ref, const PdfBytesKey& key) {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        // The lambda holds the flag itself, so the flag stays valid for a rendering that outlasts
        // the entry.
        ref.onDispose([cancelled] { cancelled->store(true); });
        const auto rasterizer = ref.watch(pdfRasterizerProvider);
        auto pages = std::make_shared<PdfPreviewPages>(ref.failureReporter());
        pages->load(renderPages(rasterizer, key.bytes, cancelled));
        return pages;
    }};

} // namespace veskar::printing
