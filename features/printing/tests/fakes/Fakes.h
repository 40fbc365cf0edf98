#pragma once

// Fakes whose replies the test releases when it wants (a QPromise per call) or gives at once.

#include "features/printing/application/PrintingPorts.h"
#include "shared/templates/application/TemplateRepositories.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <deque>
#include <functional>
#include <memory>

namespace veskar::printing::testing {

/// One call the test answers later with finish().
struct Gate
{
    QPromise<void> promise;
    Gate() { promise.start(); }
    void open() { promise.finish(); }
    QFuture<void> future() { return promise.future(); }
};

class FakeOverlayWriter : public PdfQrOverlayWriter
{
public:
    /// Answers each call with this function of the stamps; the default echoes the PDF with the copy uid.
    std::function<Result<QByteArray>(const QByteArray&, const QList<PdfQrStamp>&)> reply =
        [](const QByteArray& pdf, const QList<PdfQrStamp>& stamps) -> Result<QByteArray> {
        return pdf + "|" + stamps.value(0).copyUid.toUtf8();
    };
    QList<QList<PdfQrStamp>> calls;

    QCoro::Task<Result<QByteArray>> write(QByteArray pdf, QList<PdfQrStamp> stamps) override
    {
        calls.append(stamps);
        co_return reply(pdf, stamps);
    }
};

class FakePrintingRepository : public PrintingRepository
{
public:
    /// The n-th job (from 0) gets this result; Ok when it gives none.
    std::function<Result<void>(int)> jobResult = [](int) { return Result<void>(); };
    QList<QByteArray> printed; // every job handed over, in order
    QList<PrinterInfo> printers;

    QCoro::Task<Result<QList<PrinterInfo>>> listPrinters() override { co_return QList<PrinterInfo>(printers); }
    QCoro::Task<Result<void>> printDocument(int copies, QByteArray pdf, PrinterInfo) override
    {
        for (int i = 0; i < copies; ++i) {
            const Result<void> result = jobResult(static_cast<int>(printed.size()));
            if (!result)
                co_return result;
            printed.append(pdf);
        }
        co_return Result<void>();
    }
};

class FakePlacementRepository : public templates::TemplateQrPlacementRepository
{
public:
    Result<std::optional<QList<templates::TemplateQrPlacement>>> result =
        std::optional<QList<templates::TemplateQrPlacement>>();

    QCoro::Task<Result<std::optional<QList<templates::TemplateQrPlacement>>>> fetchForTemplate(QString) override
    {
        co_return result;
    }
};

class FakePageInspector : public PdfPageInspector
{
public:
    Result<QList<PdfPageSize>> result = QList<PdfPageSize>();
    QCoro::Task<Result<QList<PdfPageSize>>> inspect(QByteArray) override { co_return result; }
};

} // namespace veskar::printing::testing
