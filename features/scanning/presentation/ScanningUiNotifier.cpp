/*
 * Holds the scanning screen's state and runs its sessions, file imports and answer mark saves as
 * coroutines. Changes pass through setState, which replaces the state and emits changed. Scans
 * from the analysis managers are merged by id while updates are accepted. Each coroutine that goes
 * on to use the holder after waiting keeps a copy of the epoch flag and checks it first, since the
 * user may have changed or the holder may be gone. The providers at the end build the holder and
 * the scanner and unit lists it and its views choose from.
 */
#include "features/scanning/presentation/ScanningUiNotifier.h"

#include "core/Guard.h"
#include "features/scanning/ScanningWiring.h"
#include "features/scanning/application/LocalFileImport.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"

#include <veskar/backend/BackendProviders.h>

#include <QPointer>

namespace veskar::scanning {

namespace {

QString textOf(std::exception_ptr error)
{
    return describeException(error);
}

} // namespace

std::function<QDateTime()> ScanningUiNotifier::clock = [] { return QDateTime::currentDateTime(); };

ScanningUiNotifier::ScanningUiNotifier(di::Reader reader, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
{
    subscribeToScans();
    listenToUser();
}

// Suspended coroutines share ownership of the epoch flag, so it outlives this object. Once it is
// false, a resumed coroutine can tell that the members are gone without reading one.
ScanningUiNotifier::~ScanningUiNotifier()
{
    *m_epoch = false;
    for (const auto& connection : m_connections)
        disconnect(connection);
}

// An equal state is dropped without a signal. The new state is in place before changed is emitted,
// so a listener that reads state() or calls back into the holder sees the new values.
void ScanningUiNotifier::setState(ScanningUiState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

// A use case that cannot be read is skipped, so the other one's manager is still followed.
void ScanningUiNotifier::subscribeToScans()
{
    QList<FileAnalysisManager*> streams;
    try {
        streams.append(m_reader.read(scansProcessingProvider)->scansNotifier());
    } catch (...) {
    }
    try {
        streams.append(m_reader.read(localFileImportProvider)->scansNotifier());
    } catch (...) {
    }
    // Both use cases normally hold one manager: listen once, so a stream error is queued once.
    QList<FileAnalysisManager*> distinct;
    for (FileAnalysisManager* stream : streams) {
        if (stream != nullptr && !distinct.contains(stream))
            distinct.append(stream);
    }
    for (FileAnalysisManager* stream : distinct) {
        m_managers.append(stream);
        m_connections.append(connect(stream, &FileAnalysisManager::scanUpdated, this,
                                     [this](const ScanPtr& scan) { onScanUpdate(scan); }));
        // Stream errors obey the same switch as scans, so a cancelled session of the previous user
        // cannot queue errors for the next one.
        m_connections.append(connect(stream, &FileAnalysisManager::streamError, this, [this](const QString& message) {
            if (m_acceptUpdates)
                addProminentError(message);
        }));
    }
}

void ScanningUiNotifier::listenToUser()
{
    // The id of the current user is stored first as the baseline. An auth event that leaves the id
    // as it was then resets nothing.
    try {
        const auto client = m_reader.read(backend::backendClientProvider);
        if (const auto user = client->currentUser())
            m_userId = user->id;
        // A weak pointer, so the handler does not keep the client alive through its own
        // connection.
        const QPointer<backend::BackendClient> source(client.get());
        m_connections.append(connect(client.get(), &backend::BackendClient::authStateChanged, this,
                                     [this, source](backend::AuthChangeEvent) {
                                         if (!source)
                                             return;
                                         const auto user = source->currentUser();
                                         // Signed out is an empty id. Going from "u1" to no user
                                         // compares "" with "u1" and resets; a repeated event for
                                         // "u1" does not.
                                         const QString id = user ? user->id : QString();
                                         if (id != m_userId)
                                             resetForUser(id);
                                     }));
    } catch (...) {
        // No backend yet (tests without one): nothing to follow.
    }
}

// The order matters: sessions are cancelled and the epoch is ended before listeners hear of the
// change, and the state is replaced last, which also wipes whatever cancelling reported along the
// way.
void ScanningUiNotifier::resetForUser(const QString& userId)
{
    m_userId = userId;
    // The previous account's sessions end in the manager too: none of their pages is saved under the
    // next account's sign-in, and none of them reaches its list, whenever they would have arrived.
    for (FileAnalysisManager* manager : m_managers)
        if (manager != nullptr)
            manager->cancelAll();
    *m_epoch = false;
    // A new flag is made instead of turning the old one back to true: coroutines of the previous
    // user keep the false one, while later calls copy the new one.
    m_epoch = std::make_shared<bool>(true);
    // Stays off until startScanning or startLocalFileImport begins a session for the new user.
    m_acceptUpdates = false;
    emit userChanged();
    // This also clears isScanning, which the old coroutine will not do because its epoch has
    // ended; otherwise the next user could not start a session.
    setState(ScanningUiState{});
}

// Replaces a scan with the same id in place, or appends a new one, so the order of first arrival
// is kept. With scans a and b, an update of b gives a and the new b; a scan c is then added at the
// end.
void ScanningUiNotifier::onScanUpdate(const ScanPtr& scan)
{
    if (!scan || !m_acceptUpdates)
        return;
    QList<ScanPtr> scans = m_state.scans;
    for (qsizetype i = 0; i < scans.size(); ++i) {
        if (scans[i]->id() == scan->id()) {
            // The same pointer means the same scan object, so there is nothing to replace.
            if (scans[i] == scan)
                return;
            scans[i] = scan;
            setState(m_state.withScans(std::move(scans)));
            return;
        }
    }
    scans.append(scan);
    setState(m_state.withScans(std::move(scans)));
}

void ScanningUiNotifier::selectScanner(std::optional<ScannerItem> scanner)
{
    setState(m_state.withSelectedScanner(std::move(scanner)));
}

void ScanningUiNotifier::selectJos(std::optional<JosItem> jos)
{
    setState(m_state.withSelectedJos(std::move(jos)));
}

void ScanningUiNotifier::selectCompletionDate(QDateTime date)
{
    setState(m_state.withSelectedCompletionDate(std::move(date)));
}

void ScanningUiNotifier::clearCompletionDate()
{
    setState(m_state.withSelectedCompletionDate(std::nullopt));
}

// Changes the view alone: the scans, the session times and a run still in progress stay as they
// are.
void ScanningUiNotifier::finishSession()
{
    setState(m_state.withViewMode(ViewMode::mainContentMode));
}

// returnTo is stored in the state so that goBackFromList can lead back to the view the list was
// opened from.
void ScanningUiNotifier::showScanList(ScanCategory category, ViewMode returnTo)
{
    setState(m_state.withActiveCategory(category).withViewMode(ViewMode::scanListMode).withListReturnMode(returnTo));
}

void ScanningUiNotifier::goBackFromList()
{
    setState(m_state.withViewMode(m_state.listReturnMode));
}

void ScanningUiNotifier::setActiveCategory(ScanCategory category)
{
    setState(m_state.withActiveCategory(category));
}

// Equal texts are not merged; the same message twice makes two entries.
void ScanningUiNotifier::addProminentError(const QString& text)
{
    QStringList errors = m_state.prominentErrors;
    errors.append(text);
    setState(m_state.withProminentErrors(std::move(errors)));
}

// Takes the newest entry, the counterpart of the append above; an empty queue is left alone.
void ScanningUiNotifier::removeLastProminentError()
{
    if (m_state.prominentErrors.isEmpty())
        return;
    QStringList errors = m_state.prominentErrors;
    errors.removeLast();
    setState(m_state.withProminentErrors(std::move(errors)));
}

// An explicit choice wins. Without one, "all" is assumed once the options are loaded and say the
// user has no unit of their own. While they are loading, could not be read, or do list an own
// unit, the result is empty and a session does not start.
std::optional<JosItem> ScanningUiNotifier::effectiveJos() const
{
    if (m_state.selectedJos)
        return m_state.selectedJos;
    try {
        const auto options = m_reader.read(scanJosOptionsProvider);
        if (const JosOptions* value = options->state().value(); value != nullptr && !value->hasOwnJos)
            return JosItem::all();
    } catch (...) {
    }
    return std::nullopt;
}

// A concrete item already carries the short uid as its id, as fetchJosItems fills it. "All" stands
// for a unit that has to be ensured first. An empty result means either an ended epoch or a
// failure already queued as an error, so callers just skip the run.
QCoro::Task<std::optional<QString>> ScanningUiNotifier::resolveJosShortUid(JosItem item)
{
    if (!item.isAll())
        co_return std::optional<QString>(item.id);
    const auto epoch = m_epoch;
    const auto ensure = m_reader.read(ensureAllJosProvider);
    auto pending = ensure->call();
    Result<Jos> result = co_await pending;
    // This comes before the error check because queuing an error uses the holder.
    if (!*epoch)
        co_return std::nullopt;
    if (!result) {
        addProminentError(result.error()->displayMessage());
        co_return std::nullopt;
    }
    co_return std::optional<QString>(result->shortUid);
}

// Does nothing unless a scanner, a unit and a date are known and no run is in progress. Failures
// are queued as errors, and a session that began is closed on each path while its epoch lasts.
QCoro::Task<> ScanningUiNotifier::startScanning()
{
    const std::optional<JosItem> jos = effectiveJos();
    if (!m_state.selectedScanner || !jos || !m_state.selectedCompletionDate || m_state.isScanning)
        co_return;
    const auto epoch = m_epoch;
    m_acceptUpdates = true;
    // The selection is copied before the first wait, so changing it on screen does not affect the
    // running session.
    const Scanner scanner = m_state.selectedScanner->toDomain();
    const std::optional<QDateTime> completionDate = m_state.selectedCompletionDate;
    // isScanning is set before the first co_await, so a second call made meanwhile returns at the
    // check above. One setState call means listeners see the new session with its scans already
    // cleared and its old end time gone.
    setState(m_state.withIsScanning(true)
                 .withViewMode(ViewMode::sessionMode)
                 .withScans({})
                 .withSessionStartedAt(clock())
                 .withSessionEndedAt(std::nullopt));
    try {
        auto resolving = resolveJosShortUid(*jos);
        const std::optional<QString> shortUid = co_await resolving;
        if (*epoch && shortUid) {
            const auto processing = m_reader.read(scansProcessingProvider);
            auto running = processing->run(scanner, *shortUid, completionDate);
            const Result<void> result = co_await running;
            if (*epoch && !result)
                addProminentError(result.error()->displayMessage());
        }
    } catch (...) {
        if (*epoch)
            addProminentError(textOf(std::current_exception()));
    }
    // Reached after success, a failed result, an exception and an unresolved unit alike. With an
    // ended epoch the state belongs to the next user and is left alone.
    if (*epoch)
        setState(m_state.withIsScanning(false).withSessionEndedAt(clock()));
}

// Needs no scanner, and unlike startScanning switches to the session view after files have been
// chosen. Cancelling the choice therefore leaves the previous session's scans and times on screen.
QCoro::Task<> ScanningUiNotifier::startLocalFileImport(bool fromFolder)
{
    const std::optional<JosItem> jos = effectiveJos();
    if (!jos || !m_state.selectedCompletionDate || m_state.isScanning)
        co_return;
    const auto epoch = m_epoch;
    const std::optional<QDateTime> completionDate = m_state.selectedCompletionDate;
    // Set while files are still being chosen, so neither a second import nor a scanner session can
    // start in the meantime.
    setState(m_state.withIsScanning(true));
    std::shared_ptr<LocalFileImport> import;
    bool started = false;
    try {
        import = m_reader.read(localFileImportProvider);
        auto selecting = import->selectFiles(fromFolder);
        const Result<QList<FileRefPtr>> files = co_await selecting;
        if (*epoch) {
            if (!files) {
                addProminentError(files.error()->displayMessage());
            } else if (!files->isEmpty()) {
                auto resolving = resolveJosShortUid(*jos);
                const std::optional<QString> shortUid = co_await resolving;
                if (*epoch && shortUid) {
                    m_acceptUpdates = true;
                    setState(m_state.withViewMode(ViewMode::sessionMode)
                                 .withScans({})
                                 .withSessionStartedAt(clock())
                                 .withSessionEndedAt(std::nullopt));
                    // Tells the end of the method that a session start was recorded and so needs
                    // an end.
                    started = true;
                    auto executing = import->execute(*shortUid, completionDate);
                    const Result<void> result = co_await executing;
                    if (*epoch && !result)
                        addProminentError(result.error()->displayMessage());
                }
            }
        }
    } catch (...) {
        if (*epoch)
            addProminentError(textOf(std::current_exception()));
    }
    // C++ does not allow co_await inside a catch handler, so the selection is discarded after the
    // try block. This runs even when the epoch has ended, since import is held by the coroutine
    // itself; the epoch decides just whether a failure is reported.
    if (import) {
        try {
            auto discarding = import->discardSelection();
            const Result<void> discarded = co_await discarding;
            if (*epoch && !discarded)
                addProminentError(discarded.error()->displayMessage());
        } catch (...) {
            if (*epoch)
                addProminentError(textOf(std::current_exception()));
        }
    }
    if (!*epoch)
        co_return;
    // isScanning is cleared in each case, but the end time is written just for a session that
    // started. After an empty selection the earlier session keeps its own end.
    ScanningUiState next = m_state.withIsScanning(false);
    if (started)
        next = next.withSessionEndedAt(clock());
    setState(std::move(next));
}

QCoro::Task<ScanPtr> ScanningUiNotifier::toggleAnswerMark(QString scanId, QString answerUid)
{
    auto saving = saveAnswerMark(std::move(scanId), std::move(answerUid), false);
    co_return co_await saving;
}

QCoro::Task<ScanPtr> ScanningUiNotifier::restoreAnswerMark(QString scanId, QString answerUid)
{
    auto saving = saveAnswerMark(std::move(scanId), std::move(answerUid), true);
    co_return co_await saving;
}

// Checks that the mark may be changed, marks the scan as busy, saves, and then applies the saved
// mark to the scan as it is by then. A null result means nothing was changed here, whether the
// request did not apply, the save failed or the user changed.
QCoro::Task<ScanPtr> ScanningUiNotifier::saveAnswerMark(QString scanId, QString answerUid, bool restoring)
{
    ScanPtr scan;
    for (const ScanPtr& candidate : m_state.scans) {
        if (candidate->id() == scanId)
            scan = candidate;
    }
    const auto* success = scan ? std::get_if<ScanSuccess>(&scan->status()) : nullptr;
    if (success == nullptr)
        co_return ScanPtr();
    const MatchedAnswer* answer = nullptr;
    for (const MatchedAnswer& candidate : success->matchedAnswers.answers) {
        if (candidate.answerUid == answerUid)
            answer = &candidate;
    }
    if (answer == nullptr || answer->type != AnswerOnScanType::option)
        co_return ScanPtr();
    // One save per scan at a time: a click on another answer of the same scan is ignored until the
    // first save is done, while other scans are not held up.
    if (m_state.savingAnswerScans.contains(scanId))
        co_return ScanPtr();
    // Restoring needs a mark that was corrected by hand and whose original reading is known;
    // otherwise there is nothing to go back to.
    if (restoring
        && !(answer->markState && answer->markState->omrOriginalKnown && answer->markState->manuallyCorrected))
        co_return ScanPtr();
    // An unknown mark counts as not set, so the first toggle sets it. Restoring does not use this
    // value.
    const bool newMark = !(answer->isMark.value_or(false));
    const QString saveRequestUid = success->matchedAnswers.saveRequestUid;

    const auto epoch = m_epoch;
    QSet<QString> busy = m_state.savingAnswerScans;
    busy.insert(scanId);
    setState(m_state.withSavingAnswerScans(std::move(busy)));
    // Takes the busy set from the current state, not from the copy made above, because other scans
    // may have started saving meanwhile. If a and b are busy and a finishes, b stays.
    const auto release = [this, epoch, scanId] {
        if (!*epoch)
            return;
        QSet<QString> still = m_state.savingAnswerScans;
        still.remove(scanId);
        setState(m_state.withSavingAnswerScans(std::move(still)));
    };

    std::optional<Result<AnswerMarkState>> outcome;
    try {
        const auto repository = m_reader.read(templateRepositoryProvider);
        if (restoring) {
            auto pending = repository->restoreAnswerMark(answerUid, saveRequestUid);
            outcome = co_await pending;
        } else {
            auto pending = repository->updateAnswerMark(answerUid, newMark, saveRequestUid);
            outcome = co_await pending;
        }
    } catch (...) {
        // An exception goes on to the awaiting caller, so the scan has to be released first or it
        // would stay locked against further corrections. A failed result takes the other way: a
        // notice and a null return.
        release();
        throw;
    }
    release();
    if (!*epoch)
        co_return ScanPtr();
    // The first star opens the optional, which is filled here because the catch above rethrows;
    // what is tested is the result inside it.
    if (!*outcome) {
        try {
            m_reader.read(notices::appNoticesProvider)->showError((*outcome).error());
        } catch (...) {
        }
        co_return ScanPtr();
    }
    // Looked up again because the scan may have been replaced, or removed by a new session, during
    // the save. Building on the earlier copy would undo an update that came in between.
    ScanPtr current;
    for (const ScanPtr& candidate : m_state.scans) {
        if (candidate->id() == scanId)
            current = candidate;
    }
    const auto* now = current ? std::get_if<ScanSuccess>(&current->status()) : nullptr;
    if (now == nullptr)
        co_return ScanPtr();
    ScanPtr updated = current->withStatus(ScanSuccess{now->matchedAnswers.withAnswerMark(answerUid, **outcome)});
    // Goes through the same merge as the managers' updates, so the scan keeps its place in the
    // list and listeners are told.
    onScanUpdate(updated);
    co_return ScanPtr(updated);
}

ScannerListNotifier::ScannerListNotifier(Fetch fetch, std::function<void(std::exception_ptr)> reportFailure)
    : di::AsyncNotifier<QList<ScannerItem>>(std::move(reportFailure))
    , m_fetch(std::move(fetch))
{
    refresh();
}

void ScannerListNotifier::refresh()
{
    // A task stands for one run, so the stored function is called for a new one on each refresh.
    load(m_fetch());
}

namespace {

// The connection is taken by value, so the coroutine keeps it alive while waiting. A failed result
// becomes an exception, which ends the task and leaves the failure to the notifier that loads it.
QCoro::Task<QList<ScannerItem>> fetchScanners(std::shared_ptr<ScannerConnection> connection)
{
    auto pending = connection->fetchScanners();
    const QList<Scanner> scanners = co_await getOrThrow(std::move(pending));
    QList<ScannerItem> items;
    for (const Scanner& scanner : scanners)
        items.append(ScannerItem{scanner.id, scanner.name});
    co_return items;
}

QCoro::Task<QList<JosItem>> fetchJosItems(std::shared_ptr<TemplateRepository> repository)
{
    auto pending = repository->fetchJosList();
    const QList<Jos> units = co_await getOrThrow(std::move(pending));
    QList<JosItem> items;
    // The short uid becomes the item's id, which resolveJosShortUid later hands on unchanged.
    for (const Jos& unit : units)
        items.append(JosItem{unit.shortUid, unit.name});
    co_return items;
}

// Waits for the list the items notifier is loading and derives the options from it, so the units
// are not fetched a second time.
QCoro::Task<JosOptions> josOptions(QPointer<JosItemsNotifier> items)
{
    auto settled = JosItemsNotifier::future(items);
    const QList<JosItem> list = co_await settled;
    co_return josOptionsFrom(list);
}

} // namespace

const di::Provider<ScanningUiNotifier> scanningUiProvider{QStringLiteral("scanningUiProvider"),
                                                          [](di::Ref& ref) {
                                                              // The use cases it drives are kept alive as well; reading
                                                              // them here makes sure they exist.
                                                              return std::make_shared<ScanningUiNotifier>(ref.reader());
                                                          },
                                                          di::Lifetime::KeepAlive};

const di::Provider<ScannerListNotifier> scannersProvider{
    QStringLiteral("scannersProvider"), [](di::Ref& ref) {
        auto connection = ref.watch(scannerConnectionProvider);
        // The function holds the connection, so later refreshes use the same one.
        return std::make_shared<ScannerListNotifier>([connection] { return fetchScanners(connection); },
                                                     ref.failureReporter());
    }};

const di::Provider<JosItemsNotifier> josItemsProvider{QStringLiteral("josItemsProvider"), [](di::Ref& ref) {
                                                          auto repository = ref.read(templateRepositoryProvider);
                                                          auto notifier =
                                                              std::make_shared<JosItemsNotifier>(ref.failureReporter());
                                                          // Loading starts while the provider is being built,
                                                          // so the notifier is handed out with its fetch
                                                          // already under way.
                                                          notifier->load(fetchJosItems(repository));
                                                          return notifier;
                                                      }};

const di::Provider<JosOptionsNotifier> scanJosOptionsProvider{
    QStringLiteral("scanJosOptionsProvider"), [](di::Ref& ref) {
        auto items = ref.watch(josItemsProvider);
        auto notifier = std::make_shared<JosOptionsNotifier>();
        // The fetch runs under josItemsProvider, whose notifier has the failure reporter; this one
        // is built without.
        notifier->load(josOptions(QPointer<JosItemsNotifier>(items.get())));
        return notifier;
    }};

} // namespace veskar::scanning
