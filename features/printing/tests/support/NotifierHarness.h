/*
 * Runs the real printing notifier in a container whose collaborators are fakes. The constructor
 * installs the overrides, and the first holder() call creates the notifier, so fakes can be
 * adjusted in between. The fakes are shared with the container, which means settling a call or
 * changing a reply on a member reaches the notifier directly. makeReady() takes the notifier
 * through the usual steps up to a chosen template, printer and copy count.
 */
#pragma once

// A provider container whose printing collaborators are fakes answered by the test.

#include "fakes/Fakes.h"
#include "fakes/PendingCalls.h"

#include "features/printing/PrintingErrors.h"
#include "features/printing/PrintingWiring.h"
#include "features/printing/application/PrintingNotifier.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/templates/TemplatesWiring.h"

#include <veskar/di/Container.h>

namespace veskar::printing::testing {

// Sets only the url and the name; the other fields keep their defaults.
inline PrinterInfo printerNamed(const QString& url, const QString& name)
{
    PrinterInfo printer;
    printer.url = url;
    printer.name = name;
    return printer;
}

inline templates::TemplateBaseInfo templateInfo(const QString& shortUid, templates::SurveyType type, bool active = true,
                                                const QString& title = {})
{
    templates::TemplateBaseInfo info;
    info.templateUid = QStringLiteral("uid-") + shortUid;
    info.shortUid = shortUid;
    // An empty title is replaced, so "ABC" alone gives "Ankieta ABC"; a template with no title has
    // to be made by clearing the field afterwards.
    info.title = title.isEmpty() ? QStringLiteral("Ankieta ") + shortUid : title;
    info.isActivate = active;
    info.surveyType = type;
    info.pageCount = 1;
    return info;
}

// Two copies give copy-0 with index 0 and copy-1 with index 1; zero gives an empty batch. The copy
// uids repeat from batch to batch, so tell batches apart by uid.
inline PrintBatch batchOf(const QString& uid, const QString& shortUid, int copies)
{
    PrintBatch batch{uid, shortUid, {}};
    for (int i = 0; i < copies; ++i)
        batch.copies.append({QStringLiteral("copy-%1").arg(i), i});
    return batch;
}

struct NotifierHarness
{
    std::shared_ptr<PendingTemplateInfos> infos = std::make_shared<PendingTemplateInfos>();
    std::shared_ptr<PendingPdfRepository> pdfs = std::make_shared<PendingPdfRepository>();
    std::shared_ptr<PendingBatchRepository> batches = std::make_shared<PendingBatchRepository>();
    std::shared_ptr<PendingPrintingRepository> printing = std::make_shared<PendingPrintingRepository>();
    std::shared_ptr<FakeOverlayWriter> writer = std::make_shared<FakeOverlayWriter>();
    std::shared_ptr<FakePlacementRepository> placements = std::make_shared<FakePlacementRepository>();
    std::shared_ptr<FakePageInspector> inspector = std::make_shared<FakePageInspector>();
    std::shared_ptr<notices::AppNotices> notices = std::make_shared<notices::AppNotices>();
    std::unique_ptr<di::Container> container = std::make_unique<di::Container>();
    // Declared last so that it is released first, then the container, then the fakes they use.
    di::Subscription<PrintingNotifier> subscription;

    NotifierHarness()
    {
        // The overrides capture this and read the member when the provider is built. The harness
        // must therefore stay where it was constructed, and a replaced fake counts only if it is
        // swapped in before that.
        container->overrideWith(templates::templateBaseInfoRepositoryProvider, [this](di::Ref&) { return infos; });
        container->overrideWith(templateRepositoryProvider, [this](di::Ref&) { return pdfs; });
        container->overrideWith(printBatchRepositoryProvider, [this](di::Ref&) { return batches; });
        container->overrideWith(printingRepositoryProvider, [this](di::Ref&) { return printing; });
        container->overrideWith(pdfQrOverlayWriterProvider, [this](di::Ref&) { return writer; });
        container->overrideWith(pdfPageInspectorProvider, [this](di::Ref&) { return inspector; });
        container->overrideWith(templates::templateQrPlacementRepositoryProvider,
                                [this](di::Ref&) { return placements; });
        container->overrideWith(notices::appNoticesProvider, [this](di::Ref&) { return notices; });
        // Placements and page sizes are answered at once, unlike the queued calls. The 210 and 297
        // here match the one page the inspector reports, so by default the two agree.
        placements->result = std::optional<QList<templates::TemplateQrPlacement>>(QList<templates::TemplateQrPlacement>{
            {0, 210, 297, 180, 10, 20, 20}});
        inspector->result = QList<PdfPageSize>{{210, 297}};
    }

    PrintingNotifier& holder()
    {
        // The subscription is kept in the harness, so the notifier stays watched and later calls
        // return the same one.
        if (!subscription)
            subscription = container->watch(printingProvider);
        return *subscription.get();
    }
    // Goes through holder(), so merely asking for the state creates the notifier if there is none
    // yet.
    const PrintingState& state() { return holder().state(); }

    // Reads the notices directly and does not create the notifier.
    QStringList noticeMessages() const
    {
        QStringList out;
        for (const auto& notice : notices->state())
            out << notice.message;
        return out;
    }

    /// Lists `templates` and one printer "PDF"; selects `shortUid`, its PDF arrives; printer and copies set.
    void makeReady(const QList<templates::TemplateBaseInfo>& templates, const QString& shortUid, int copies)
    {
        holder();
        // Lets both list requests get queued, since settle() needs a waiting call.
        drainEvents();
        infos->calls.settle(templates);
        printing->listCalls.settle(QList<PrinterInfo>{
            printerNamed(QStringLiteral("PDF"), QStringLiteral("PDF queue"))});
        drainEvents();
        (void)holder().selectTemplate(shortUid);
        // The PDF request must have arrived before it is answered below.
        drainEvents();
        // The bytes carry the uid, such as "%PDF-ABC", so a test can tell whose PDF it got.
        pdfs->calls.settle(QByteArray("%PDF-") + shortUid.toUtf8());
        drainEvents();
        // Taken from the state and not built anew, because printers compare by pointer.
        holder().setPrinter(state().printers.value(0));
        holder().setCopiesNumber(copies);
    }
};

} // namespace veskar::printing::testing
