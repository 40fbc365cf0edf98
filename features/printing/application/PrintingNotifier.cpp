/*
 * Keeps the state of printing and emits changed() when it differs. selectTemplate() waits for the
 * template list, fetches the PDF and, for linked pages, checks the QR placements; printDocument()
 * then validates the state, gets a batch if one is needed and sends the copies.
 * synchronizeTemplate() decides, on list changes and around a print, whether the selection still
 * stands. The coroutines can outlive the notifier, so they test a QPointer after a wait before
 * touching members; selectTemplate() also compares a generation number, so that an outdated
 * selection cannot overwrite a newer one.
 */
#include "features/printing/application/PrintingNotifier.h"

#include "core/Utils.h"
#include "features/printing/PrintingErrors.h"
#include "features/printing/PrintingWiring.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/templates/TemplatesWiring.h"

#include <QCoroAsyncGenerator>
#include <QPointer>

namespace veskar::printing {

using templates::SurveyType;

PrintingNotifier::PrintingNotifier(di::Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    listenToTemplates();
    // After the current event, so the first reader gets the initial state and then sees the load.
    QMetaObject::invokeMethod(
        this, [this] { (void)loadPrinters(); }, Qt::QueuedConnection);
}

PrintingNotifier::~PrintingNotifier()
{
    // The flag is shared with a running linked print, whose cancellation test reads it; the run
    // then ends at its next check instead of sending the rest of the batch.
    m_disposed->store(true);
    disconnect(m_listConnection);
}

// Reads a provider without letting exceptions into the coroutines: on a throw it returns null and
// fills `failure`, otherwise `failure` is left untouched. Callers must test the pointer first.
template<typename T>
std::shared_ptr<T> PrintingNotifier::collaborator(const di::Provider<T>& provider, AppErrorPtr& failure) const
{
    try {
        return m_reader.read(provider);
    } catch (const AppError& error) {
        // Cloned because the caught reference is only valid inside this handler.
        failure = error.clone();
    } catch (const std::exception& error) {
        failure = std::make_shared<UnexpectedError>(QString::fromUtf8(error.what()), std::current_exception());
    }
    return nullptr;
}

// An equal state emits nothing, so callers may set the same values repeatedly, as
// synchronizeTemplate() does on each list change.
void PrintingNotifier::setState(PrintingState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

// Follows the list on two levels: the watch fires when the provider yields another list object,
// and the signal connection reports changes inside the current one. Each new object therefore
// needs a new connection.
void PrintingNotifier::listenToTemplates()
{
    const auto connectList = [this] {
        // Dropped before the new list is looked up, so a list that fails to build does not leave
        // the old one connected.
        disconnect(m_listConnection);
        try {
            const auto list = m_templates.get();
            m_listConnection = connect(list.get(), &di::AsyncStateHolder::changed, this,
                                       [this] { synchronizeTemplate(currentList()); });
        } catch (...) {
            // The list cannot be built; currentList() reports that as its error.
        }
    };
    m_templates = m_reader.watch(templates::templateListProvider, [self = QPointer(this), connectList] {
        if (!self)
            return;
        connectList();
        self->synchronizeTemplate(self->currentList());
    });
    connectList();
}

// Folds every outcome into one value: a list that cannot be built becomes an error, and a missing
// one counts as loading. Callers need no exception handling of their own.
PrintingNotifier::ListValue PrintingNotifier::currentList() const
{
    try {
        if (const auto list = m_templates.get())
            return list->state();
        return ListValue::loading();
    } catch (...) {
        return ListValue::error(std::current_exception());
    }
}

void PrintingNotifier::showError(const AppErrorPtr& error)
{
    try {
        m_reader.read(notices::appNoticesProvider)->showError(error);
    } catch (...) {
        // The container is closing: nobody is left to read the notice.
    }
}

// Reconciles the selection with the list. A loading or failed list only makes the template
// unavailable and keeps the selection; a settled list without it clears the selection. Does
// nothing when no template is selected.
void PrintingNotifier::synchronizeTemplate(const ListValue& list)
{
    if (!m_state.templateShortUid)
        return;
    if (list.isLoading() || list.hasError()) {
        setState(m_state.withTemplateAvailable(false));
        return;
    }
    const templates::TemplateBaseInfo* found = nullptr;
    for (const auto& info : *list.value()) {
        // An inactive template counts as missing even if its uid matches.
        if (info.shortUid == *m_state.templateShortUid && info.isActivate) {
            found = &info;
            break;
        }
    }
    // A survey type that differs from the one already known counts as a lost template too, because
    // the loaded PDF and placements were prepared for the old type.
    const bool typeAgrees = found && (!m_state.surveyType || *m_state.surveyType == found->surveyType);
    if (!found || !typeAgrees) {
        // During a print the selection must stay, since the running job still uses its state; it
        // is only marked unavailable. printDocument() calls this method again when it ends, and
        // the clearing happens then.
        if (!m_state.isPrintingInProgress)
            clearTemplate();
        else
            setState(m_state.withTemplateAvailable(false));
        return;
    }
    setState(m_state.withSurveyType(found->surveyType).withTemplateAvailable(true));
    // Restarts a selection whose wait for the list failed earlier. While selectTemplate() is still
    // waiting, isLoadingPdf is true, which keeps a second load from starting beside it.
    if (m_awaitingTemplates && !m_state.isLoadingPdf && !m_state.isPrintingInProgress)
        (void)selectTemplate(m_state.templateShortUid, true);
}

// Resets everything tied to the template, while printers, copy count and the last print's outcome
// and count survive, so a result can still be shown after its template is gone. Raising the
// generation makes a load in progress discard its answer.
void PrintingNotifier::clearTemplate()
{
    ++m_generation;
    m_awaitingTemplates = false;
    PrintingState next;
    next.printers = m_state.printers;
    next.copiesNumber = m_state.copiesNumber;
    next.selectedPrinter = m_state.selectedPrinter;
    next.printOutcome = m_state.printOutcome;
    next.isPrintingInProgress = m_state.isPrintingInProgress;
    next.submittedCopies = m_state.submittedCopies;
    next.isLoadingPrintersList = m_state.isLoadingPrintersList;
    setState(std::move(next));
}

// Loads a template for printing, or clears the selection when given no uid. Without `reload`,
// choosing the template that is already loaded or loading does nothing.
QCoro::Task<> PrintingNotifier::selectTemplate(std::optional<QString> shortUid, bool reload)
{
    if (m_state.isBusy())
        co_return;
    if (!reload && shortUid == m_state.templateShortUid && (m_state.pdfData || m_state.isLoadingPdf))
        co_return;
    // Taken before the first wait; each later step compares it with m_generation and gives up if
    // another selection or a clearing has moved on.
    const int generation = ++m_generation;
    m_awaitingTemplates = false;
    // Old PDF, placements and batch go in the same step as the new uid is set, so nobody can see
    // the new template with the previous one's data.
    setState(m_state.withTemplateShortUid(shortUid)
                 .withPdfData(std::nullopt)
                 .withSurveyType(std::nullopt)
                 .withQrPlacements(std::nullopt)
                 .withPrintBatchUid(std::nullopt)
                 .withPrintBatch(std::nullopt)
                 .withPdfError(nullptr)
                 .withTemplateAvailable(false)
                 .withPrintOutcome(PrintOutcome::notAttempted)
                 .withSubmittedCopies(0)
                 .withLoadingPdf(shortUid.has_value()));
    if (!shortUid)
        co_return;

    const QPointer<PrintingNotifier> self(this);
    const auto list = currentList();
    if (list.isLoading() || list.hasError()) {
        // Stays set if the wait fails, which lets synchronizeTemplate() take the selection up
        // again once the list has loaded.
        m_awaitingTemplates = true;
        bool settled = false;
        try {
            // Not held: a list that is replaced meanwhile ends the wait instead of living on.
            QPointer<templates::TemplateList> holder;
            if (const auto current = m_templates.get())
                holder = current.get();
            auto waiting = templates::TemplateList::future(holder.data());
            co_await waiting;
            settled = true;
        } catch (...) {
        }
        // Must come before any use of m_generation or m_state, as the notifier may have been
        // destroyed during the wait.
        if (!self)
            co_return;
        if (!settled) {
            if (generation == m_generation)
                setState(m_state.withLoadingPdf(false));
            co_return;
        }
        if (generation != m_generation)
            co_return;
        m_awaitingTemplates = false;
    }

    // Fills in the survey type and availability from the settled list. A template that is not in
    // it is cleared here, which raises the generation and ends this load.
    synchronizeTemplate(currentList());
    if (generation != m_generation || !m_state.isTemplateAvailable)
        co_return;

    // Remembered from before the download, so the choice below is made for the type this load
    // began with.
    const std::optional<SurveyType> surveyType = m_state.surveyType;
    AppErrorPtr unavailable;
    const auto repository = collaborator(templateRepositoryProvider, unavailable);
    if (!repository) {
        setState(m_state.withLoadingPdf(false).withPdfError(unavailable));
        co_return;
    }
    auto fetching = repository->fetchPdf(*shortUid);
    Result<QByteArray> pdf = co_await fetching;
    if (!self || generation != m_generation)
        co_return;
    if (!pdf) {
        setState(m_state.withLoadingPdf(false).withPdfError(pdf.error()));
        co_return;
    }

    // Stays empty for a standard survey; printDocument() requires placements only for linked
    // pages.
    std::optional<QList<templates::TemplateQrPlacement>> placements;
    if (surveyType == SurveyType::linkedPages) {
        const auto prepare = collaborator(prepareLinkedPageGeometryProvider, unavailable);
        if (!prepare) {
            setState(m_state.withLoadingPdf(false).withPdfError(unavailable));
            co_return;
        }
        auto preparing = (*prepare)(*pdf, *shortUid);
        Result<QList<templates::TemplateQrPlacement>> prepared = co_await preparing;
        if (!self || generation != m_generation)
            co_return;
        if (!prepared) {
            setState(m_state.withLoadingPdf(false).withPdfError(prepared.error()));
            co_return;
        }
        placements = *prepared;
    }
    // PDF and placements are published together and only after the checks, so a linked-pages PDF
    // never appears without its placements.
    setState(m_state.withPdfData(QByteArray(*pdf)).withQrPlacements(placements).withLoadingPdf(false));
}

// Repeats the load for the current uid; `reload` bypasses the shortcut for a template that is
// already loaded.
QCoro::Task<> PrintingNotifier::reloadPdf()
{
    auto selecting = selectTemplate(m_state.templateShortUid, true);
    co_await selecting;
}

QCoro::Task<> PrintingNotifier::loadPrinters()
{
    if (m_state.isBusy() || m_state.isLoadingPrintersList)
        co_return;
    // The selection is dropped at once: the new list is built from fresh objects, so the old
    // pointer would not be among them. A failed listing leaves an empty list and shows a notice.
    setState(m_state.withSelectedPrinter(nullptr).withLoadingPrintersList(true));
    const QPointer<PrintingNotifier> self(this);
    AppErrorPtr unavailable;
    const auto repository = collaborator(printingRepositoryProvider, unavailable);
    if (!repository) {
        setState(m_state.withPrinters({}).withLoadingPrintersList(false));
        showError(unavailable);
        co_return;
    }
    auto listing = repository->listPrinters();
    Result<QList<PrinterInfo>> printers = co_await listing;
    if (!self)
        co_return;
    if (!printers) {
        setState(m_state.withPrinters({}).withLoadingPrintersList(false));
        showError(printers.error());
        co_return;
    }
    QList<PrinterPtr> listed;
    for (const PrinterInfo& printer : *printers)
        listed.append(std::make_shared<const PrinterInfo>(printer));
    setState(m_state.withPrinters(std::move(listed)).withLoadingPrintersList(false));
}

void PrintingNotifier::setPrinter(PrinterPtr printer)
{
    if (m_state.isBusy() || m_state.isLoadingPrintersList)
        return;
    setState(m_state.withSelectedPrinter(std::move(printer)));
}

// Accepts 1 to 999. Other values are ignored, not clamped: 1000 leaves the count as it was, which
// is also what stops increaseCopies() at 999.
void PrintingNotifier::setCopiesNumber(int copies)
{
    if (m_state.isBusy() || copies < 1 || copies > 999)
        return;
    setState(m_state.withCopiesNumber(copies));
}

void PrintingNotifier::increaseCopies()
{
    setCopiesNumber(m_state.copiesNumber + 1);
}

void PrintingNotifier::decreaseCopies()
{
    if (m_state.copiesNumber > 1)
        setCopiesNumber(m_state.copiesNumber - 1);
}

// Marks the attempt as failed but leaves a pending print and its batch alone, so a refused retry
// does not lose the progress made. The error is cloned because callers pass temporaries, while the
// notice takes a shared pointer.
void PrintingNotifier::rejectPrint(const AppError& error)
{
    setState(m_state.withPrintOutcome(PrintOutcome::failure));
    showError(error.clone());
}

// Gives up a print that was left unfinished, so the next one starts with a new batch and a count
// of zero. Ignored while a print is running.
void PrintingNotifier::finishPrintBatch()
{
    if (m_state.isPrintingInProgress || !m_state.hasPendingPrint)
        return;
    setState(m_state.withPrintOutcome(PrintOutcome::notAttempted)
                 .withPendingPrint(false)
                 .withPrintBatchUid(std::nullopt)
                 .withPrintBatch(std::nullopt)
                 .withSubmittedCopies(0));
}

// Starts a print or resumes a pending one. The checks report only the first problem found, and
// nothing about the batch changes until all of them pass.
QCoro::Task<> PrintingNotifier::printDocument()
{
    if (m_state.isPrintingInProgress)
        co_return;
    synchronizeTemplate(currentList());

    // Fixed before the state is changed below, so the whole attempt works with one PDF, one
    // printer and one pair of counts.
    const std::optional<QByteArray> pdf = m_state.pdfData;
    const PrinterPtr printer = m_state.selectedPrinter;
    const int remaining = m_state.remainingCopies();
    const int alreadySent = m_state.alreadySent();

    if (!pdf || m_state.isLoadingPdf) {
        rejectPrint(NoPdfSelectedError());
        co_return;
    }
    if (!m_state.isTemplateAvailable) {
        rejectPrint(TemplateNotAvailableError());
        co_return;
    }
    if (!m_state.surveyType || (*m_state.surveyType == SurveyType::linkedPages && !m_state.qrPlacements)) {
        rejectPrint(MissingQrGeometryError());
        co_return;
    }
    if (!printer || m_state.isLoadingPrintersList) {
        rejectPrint(NoPrinterSelectedError());
        co_return;
    }
    if (remaining < 1) {
        rejectPrint(NoCopiesSelectedError());
        co_return;
    }

    const bool linked = *m_state.surveyType == SurveyType::linkedPages;
    // A pending print keeps its uid, so that a retry after an unclear failure asks for the same
    // batch instead of making a second one. Standard surveys have no batch uid.
    std::optional<QString> batchUid;
    if (linked)
        batchUid = m_state.hasPendingPrint && m_state.printBatchUid ? *m_state.printBatchUid : generateUuid();
    const std::optional<PrintBatch> existingBatch = m_state.hasPendingPrint ? m_state.printBatch : std::nullopt;
    setState(m_state.withPrintOutcome(PrintOutcome::notAttempted)
                 .withPrintingInProgress(true)
                 .withPendingPrint(true)
                 .withPrintBatchUid(batchUid)
                 .withPrintBatch(existingBatch)
                 .withSubmittedCopies(alreadySent));

    const QPointer<PrintingNotifier> self(this);
    // A resumed print that already has its batch skips the request and goes straight to sending.
    if (linked && !existingBatch) {
        AppErrorPtr unavailable;
        const auto batches = collaborator(printBatchRepositoryProvider, unavailable);
        std::optional<Result<PrintBatch>> answer;
        if (batches) {
            auto requesting =
                batches->fetchOrCreate(*batchUid, m_state.copiesNumber, m_state.templateShortUid.value_or(QString()));
            Result<PrintBatch> got = co_await requesting;
            answer.emplace(std::move(got));
        }
        // A repository that could not be built is treated like a failed request: the print stays
        // pending and can be retried.
        const Result<PrintBatch> batch = answer ? *answer : Result<PrintBatch>(Err(unavailable));
        if (!self)
            co_return;
        if (!batch) {
            // A rejection is final for this uid, so uid and pending flag are dropped and the
            // template list is reloaded. After any other failure the batch may or may not exist,
            // so the uid is kept for the retry.
            const bool rejected = dynamic_cast<const PrintBatchRejectedError*>(batch.error().get()) != nullptr;
            setState(m_state.withPrintOutcome(PrintOutcome::failure)
                         .withPrintingInProgress(false)
                         .withPendingPrint(!rejected)
                         .withPrintBatchUid(rejected ? std::nullopt : batchUid)
                         .withPrintBatch(std::nullopt));
            if (rejected)
                m_reader.invalidate(templates::templateListProvider);
            showError(batch.error());
            synchronizeTemplate(currentList());
            co_return;
        }
        setState(m_state.withPrintBatch(PrintBatch(*batch)));
        // The template may have vanished while the batch was being fetched. With the print still
        // marked as running this only withdraws availability; the second call below, after the
        // flag is reset, can clear the selection.
        synchronizeTemplate(currentList());
        if (!m_state.isTemplateAvailable) {
            setState(m_state.withPrintingInProgress(false));
            rejectPrint(TemplateNotAvailableError());
            synchronizeTemplate(currentList());
            co_return;
        }
    }

    // Null means success from here on; both branches report their failure through it.
    AppErrorPtr failure;
    if (linked) {
        bool abandoned = false;
        auto sending = sendLinkedCopies(*pdf, printer, alreadySent, &failure, &abandoned);
        co_await sending;
        if (abandoned || !self)
            co_return;
    } else if (const auto printing = collaborator(printingRepositoryProvider, failure)) {
        // All copies of a standard survey are identical, so the remaining ones go out as a single
        // job.
        auto sending = printing->printDocument(remaining, *pdf, *printer);
        Result<void> sent = co_await sending;
        if (!self)
            co_return;
        failure = sent.error();
    }

    if (!failure) {
        // With 2 copies sent earlier and 3 in this attempt the final count is 5. The batch is
        // dropped, so the next print gets a new one.
        setState(m_state.withPrintOutcome(PrintOutcome::success)
                     .withPrintingInProgress(false)
                     .withPendingPrint(false)
                     .withPrintBatchUid(std::nullopt)
                     .withPrintBatch(std::nullopt)
                     .withSubmittedCopies(alreadySent + remaining));
    } else {
        // For a standard survey the confirmed copies are added to the earlier ones: 2 already sent
        // and 1 confirmed give 3. Linked copies were counted in the state as they went out, so
        // adding the error's count would count them twice.
        const auto* jobFailed = dynamic_cast<const PrintJobFailedError*>(failure.get());
        const int confirmed = jobFailed ? jobFailed->submittedCopies() : 0;
        setState(m_state.withSubmittedCopies(linked ? m_state.submittedCopies : alreadySent + confirmed)
                     .withPrintOutcome(PrintOutcome::failure)
                     .withPrintingInProgress(false));
        showError(failure);
    }
    // Carries out a clearing that was held back while the print was running.
    synchronizeTemplate(currentList());
}

// Feeds the progress of a linked run into the state. `failure` and `abandoned` point into the
// frame of printDocument(), which awaits this coroutine, so they stay valid even when the notifier
// is gone.
QCoro::Task<> PrintingNotifier::sendLinkedCopies(QByteArray pdf, PrinterPtr printer, int alreadySent,
                                                 AppErrorPtr* failure, bool* abandoned)
{
    const QPointer<PrintingNotifier> self(this);
    // A copy of the shared flag, so it can still be read after the notifier has been destroyed.
    const auto disposed = m_disposed;
    const auto useCase = collaborator(printLinkedCopiesProvider, *failure);
    if (!useCase)
        co_return;
    PrintLinkedCopies::Args args;
    args.pdfBytes = std::move(pdf);
    args.templateShortUid = m_state.templateShortUid.value_or(QString());
    args.batch = m_state.printBatch.value_or(PrintBatch());
    args.placements = m_state.qrPlacements.value_or(QList<templates::TemplateQrPlacement>());
    args.printer = *printer;
    args.submittedCopies = alreadySent;
    args.isCancelled = [disposed] { return disposed->load(); };

    auto stream = (*useCase)(std::move(args));
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (!self || disposed->load()) {
            *abandoned = true;
            co_return;
        }
        const Result<int>& item = *it;
        if (!item) {
            *failure = item.error();
            co_return;
        }
        // Each item is the total sent for the whole batch, not for this run, so it replaces the
        // stored count. Saving it after each copy is what lets a later attempt resume at the right
        // place.
        setState(m_state.withSubmittedCopies(*item));
        co_await ++it;
    }
    // A cancelled run ends without an error, just like a complete one, so the flag is checked
    // again to keep it from being taken for a success.
    if (!self || disposed->load())
        *abandoned = true;
}

// Kept for the life of the container, so a selection or a pending print survives while nothing is
// watching.
const di::Provider<PrintingNotifier> printingProvider{
    QStringLiteral("printingProvider"), [](di::Ref& ref) { return std::make_shared<PrintingNotifier>(ref.reader()); },
    di::Lifetime::KeepAlive};

} // namespace veskar::printing
