/*
 * Connects the chart report's preview page and its editor to the state holders in the container,
 * converting between the document types and the snapshot types the editor works with.
 * ProviderReport watches the holders, forwards their changes as one signal and builds snapshots on
 * demand. The editor's callbacks reach it through weak pointers: reads go through its snapshot and
 * states, edits go to the preview holder, whose change signal then brings the editor a fresh
 * snapshot. The page owns the report, so callbacks that run after it is gone return an empty
 * result or do nothing.
 */
#include "features/chart_report/presentation/ChartPdfScreensWiring.h"

#include "features/chart_report/ChartReportWiring.h"
#include "features/chart_report/presentation/ChartPdfEditor.h"
#include "features/chart_report/presentation/ChartPdfPreviewPage.h"
#include "features/chart_report/presentation/ChartPdfReportPage.h"
#include "features/survey_results/ResultsWiring.h"

#include "core/AppError.h"

#include <veskar/di/Container.h>

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace veskar::chartreport {

// The switch has no default, so a compiler can warn when a new type is not handled. The return
// after it covers a value outside the enum. toReportChartType() is the reverse mapping and has to
// be extended together with this one.
ChartPdfType toChartPdfType(ReportChartType type)
{
    switch (type) {
    case ReportChartType::bar:
        return ChartPdfType::bar;
    case ReportChartType::pie:
        return ChartPdfType::pie;
    case ReportChartType::table:
        return ChartPdfType::table;
    case ReportChartType::pieAndBar:
        return ChartPdfType::pieAndBar;
    }
    return ChartPdfType::bar;
}

ReportChartType toReportChartType(ChartPdfType type)
{
    switch (type) {
    case ChartPdfType::bar:
        return ReportChartType::bar;
    case ChartPdfType::pie:
        return ReportChartType::pie;
    case ChartPdfType::table:
        return ReportChartType::table;
    case ChartPdfType::pieAndBar:
        return ReportChartType::pieAndBar;
    }
    return ReportChartType::bar;
}

// With keepLabel the filter's written period label is passed on; without it the label is handed
// over as none. The units keep their order, and an empty list stays empty.
ChartPdfQuestionFilter toChartPdfFilter(const ReportFilter& filter, bool keepLabel)
{
    QList<results::Jos> units;
    for (const ReportUnit& unit : filter.units)
        units.append(results::Jos{unit.shortUid, unit.name});
    return ChartPdfQuestionFilter(filter.start, filter.endInclusive,
                                  keepLabel ? std::optional<QString>(filter.periodLabel) : std::nullopt, units);
}

// The token is stored as a bare address and is not read through here, so the caller has to keep
// the object behind it alive for as long as snapshots are compared by it.
ReportSnapshot snapshotOf(const ChartPdfDocument& document, const void* token)
{
    ReportSnapshot snapshot;
    snapshot.token = token;
    snapshot.title = document.title();
    for (const ChartPdfQuestion& q : document.questions()) {
        ReportQuestion out;
        out.questionUid = q.questionUid;
        out.number = q.number;
        out.content = q.content;
        out.chartType = toReportChartType(q.chartType);
        out.filter.start = q.filter.start();
        out.filter.endInclusive = q.filter.endInclusive();
        out.filter.periodLabel = q.filter.periodLabel();
        // The identity hashes the label, both dates and the units' uids and names in list order,
        // so the same units in another order are expected to hash differently. A missing date adds
        // an empty part, which keeps a lone start date apart from a lone end date.
        QStringList identity{q.filter.periodLabel()};
        identity << (q.filter.start() ? q.filter.start()->toString(Qt::ISODate) : QString())
                 << (q.filter.endInclusive() ? q.filter.endInclusive()->toString(Qt::ISODate) : QString());
        for (const results::Jos& unit : q.filter.units()) {
            out.filter.units.append(ReportUnit{unit.shortUid, unit.name});
            identity << unit.shortUid << unit.name;
        }
        out.filterIdentity = qHash(identity.join(QChar(0x1f)));
        snapshot.questions.append(out);
    }
    return snapshot;
}

namespace {

// The report's three state holders for one (template uid, period), followed when the container
// replaces them (a retry rebuilds the document's holder).
class ProviderReport : public ChartReportSource
{
public:
    ProviderReport(di::Container& container, ChartPdfKey key)
        : m_container(container)
        , m_key(std::move(key))
    {
        // The three subscriptions call follow() when the container replaces a holder. The direct
        // call at the end connects to the holders that are already there.
        m_export = container.watch(chartPdfExportProvider, this, [this] { follow(); });
        m_loading = container.watch(chartPdfLoadingProvider(m_key), this, [this] { follow(); });
        m_preview = container.watch(chartPdfPreviewProvider(m_key), this, [this] { follow(); });
        follow();
    }

    // Loading is tested before the error, so a holder that loads again after a failure counts as
    // loading. With no holder yet the report is loading too.
    Phase phase() const override
    {
        const auto preview = m_preview.get();
        if (!preview || preview->state().isLoading())
            return Phase::loading;
        return preview->state().hasError() ? Phase::failed : Phase::ready;
    }
    std::optional<QString> errorMessage() const override
    {
        const auto preview = m_preview.get();
        if (!preview || !preview->state().hasError())
            return std::nullopt;
        // The stored exception is rethrown to find out its type. An AppError gives its display
        // message; for anything else there is no message, although phase() still says failed.
        try {
            std::rethrow_exception(preview->state().error());
        } catch (const AppError& error) {
            return error.displayMessage();
        } catch (...) {
            return std::nullopt;
        }
    }
    std::optional<QString> title() const override
    {
        const ChartPdfDocument* doc = document();
        return doc ? std::optional<QString>(doc->title()) : std::nullopt;
    }
    int questionCount() const override
    {
        const ChartPdfDocument* doc = document();
        return doc ? int(doc->questions().size()) : 0;
    }
    LoadingProgress progress() const override
    {
        const auto loading = m_loading.get();
        // Without a holder the default progress is returned, so callers need no null check;
        // exportStatus() does the same.
        return loading ? LoadingProgress{loading->state().completed, loading->state().total} : LoadingProgress{};
    }
    ExportStatus exportStatus() const override
    {
        const auto exporting = m_export.get();
        return exporting ? ExportStatus{exporting->state().isBusy, exporting->state().message} : ExportStatus{};
    }
    void retry() override
    {
        if (const auto preview = m_preview.get())
            preview->retry();
    }

    // The pointer belongs to the preview holder and is null when there is no document. It does not
    // keep the document alive, so callers should use it at once and copy what they need for later,
    // as snapshot() does.
    const ChartPdfDocument* document() const
    {
        const auto preview = m_preview.get();
        return preview ? preview->document() : nullptr;
    }
    // The token's address, not its value, tells the editor which preparation a snapshot belongs
    // to. It changes when hasSameQuestionSet() finds another question set than in the last
    // document. follow() clears the snapshot but not m_lastDocument, so a document loaded again
    // with the same set keeps its token.
    std::optional<ReportSnapshot> snapshot()
    {
        // The editor asks on every change of the holders (one per refetched question): the view of the
        // document is made again only after the document's holder changed.
        if (m_snapshot)
            return m_snapshot;
        const ChartPdfDocument* doc = document();
        if (doc == nullptr)
            return std::nullopt;
        // A document of another preparation gets a new token.
        if (!m_lastDocument || !m_lastDocument->hasSameQuestionSet(*doc))
            m_token = std::make_shared<int>(0);
        // The last document is updated even when the token stays, so the next comparison is made
        // with the newest document.
        m_lastDocument = *doc;
        m_snapshot = snapshotOf(*doc, m_token.get());
        return m_snapshot;
    }
    std::shared_ptr<ChartPdfPreviewNotifier> preview() const { return m_preview.get(); }
    std::shared_ptr<ChartPdfLoadingNotifier> loading() const { return m_loading.get(); }
    std::shared_ptr<ChartPdfExportNotifier> exporter() const { return m_export.get(); }
    const ChartPdfKey& key() const { return m_key; }
    di::Container& container() const { return m_container; }

private:
    // The old connections are cut first; otherwise a replaced holder that is still alive could
    // keep sending changes, and an unchanged one would be connected twice. The snapshot goes too,
    // as it may come from the replaced preview holder.
    void follow()
    {
        for (const QMetaObject::Connection& connection : m_connections)
            disconnect(connection);
        m_connections.clear();
        m_snapshot.reset();
        if (const auto preview = m_preview.get()) {
            // The snapshot is cleared before the signal goes out, because a listener may call
            // snapshot() while handling it and would get the old view. The loading and export
            // holders need no such step, since nothing in the snapshot comes from them.
            m_connections << connect(preview.get(), &di::AsyncStateHolder::changed, this, [this] {
                m_snapshot.reset();
                emit changed();
            });
        }
        if (const auto loading = m_loading.get())
            m_connections << connect(loading.get(), &ChartPdfLoadingNotifier::changed, this,
                                     &ChartReportSource::changed);
        if (const auto exporting = m_export.get())
            m_connections << connect(exporting.get(), &ChartPdfExportNotifier::changed, this,
                                     &ChartReportSource::changed);
        // Sent even if the new holders have not changed yet, because their current state may
        // differ from that of the replaced ones.
        emit changed();
    }

    di::Container& m_container;
    ChartPdfKey m_key;
    di::Subscription<ChartPdfExportNotifier> m_export;
    di::Subscription<ChartPdfLoadingNotifier> m_loading;
    di::Subscription<ChartPdfPreviewNotifier> m_preview;
    QList<QMetaObject::Connection> m_connections;
    std::optional<ChartPdfDocument> m_lastDocument;
    // Owns the address that snapshots carry as their token; replacing it gives the next snapshot a
    // new identity.
    std::shared_ptr<int> m_token;
    // Empty means that the next call to snapshot() has to build the view again.
    std::optional<ReportSnapshot> m_snapshot;
};

// Blocks in a modal dialog until a day is chosen or the dialog is closed. Cancel and closing the
// window both give none, which the caller can tell apart from a date.
std::optional<QDate> pickDay(QWidget* parent, const QString& help, QDate initial, QDate first, QDate last)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("pdf-date-picker"));
    dialog.setWindowTitle(help);
    auto* column = new QVBoxLayout(&dialog);
    auto* label = new QLabel(help);
    // Plain text keeps characters such as < in the help text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    auto* calendar = new QCalendarWidget;
    // The range is set before the selected day, because the calendar fits a selection into the
    // range it has at that moment.
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(initial);
    calendar->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    column->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating a day, by double click or Enter, accepts the dialog just like OK.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    column->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return calendar->selectedDate();
}

// Each callback locks the weak pointer when it is called, so an editor that outlives the report
// does not keep it alive. The lock may fail, and a holder may be absent even when it succeeds,
// hence the double checks below.
ChartPdfEditorServices editorServices(const std::shared_ptr<ProviderReport>& report)
{
    std::weak_ptr<ProviderReport> weak = report;
    ChartPdfEditorServices s;
    s.actions.document = [weak]() -> std::optional<ReportSnapshot> {
        const auto r = weak.lock();
        return r ? r->snapshot() : std::nullopt;
    };
    s.actions.exportBusy = [weak] {
        const auto r = weak.lock();
        return r && r->exportStatus().busy;
    };
    s.actions.refetching = [weak] {
        const auto r = weak.lock();
        return r && r->loading() && !r->loading()->state().updatingQuestions.isEmpty();
    };
    s.questionUpdating = [weak](int index) {
        const auto r = weak.lock();
        return r && r->loading() && r->loading()->state().updatingQuestions.contains(index);
    };
    s.actions.changeChartType = [weak](int index, ReportChartType type) {
        if (const auto r = weak.lock(); r && r->preview())
            r->preview()->changeChartType(index, toChartPdfType(type));
    };
    s.actions.changeSelectedChartTypes = [weak](const QSet<int>& indices, ReportChartType type) {
        if (const auto r = weak.lock(); r && r->preview())
            r->preview()->changeSelectedChartTypes(indices, toChartPdfType(type));
    };
    s.actions.restoreChartTypes = [weak](const QMap<int, ReportChartType>& types) {
        // The types are converted into a hash before the lock; the order of the map is lost, but
        // each index keeps its type.
        QHash<int, ChartPdfType> out;
        for (auto it = types.begin(); it != types.end(); ++it)
            out.insert(it.key(), toChartPdfType(it.value()));
        if (const auto r = weak.lock(); r && r->preview())
            r->preview()->restoreChartTypes(out);
    };
    s.actions.applySelectedSettings = [weak](QSet<int> indices, std::optional<ReportChartType> type,
                                             std::optional<ReportFilter> filter,
                                             std::optional<QList<ReportUnit>> units) -> QCoro::Task<bool> {
        // The report and the holder are kept in locals of the coroutine, so they stay alive while
        // it is suspended. The captured pointer is read before the first wait and not after it,
        // because the callback itself may be gone by then.
        const auto r = weak.lock();
        const auto preview = r ? r->preview() : nullptr;
        if (!preview)
            co_return false;
        // A setting that was not given stays none and is passed on as none, so the holder can tell
        // it from a given value.
        std::optional<ChartPdfQuestionFilter> dates;
        if (filter)
            dates = toChartPdfFilter(*filter, true);
        std::optional<QList<results::Jos>> jos;
        if (units) {
            // The list is created before the loop, so given but empty units arrive as an empty
            // list and not as none.
            jos.emplace();
            for (const ReportUnit& unit : *units)
                jos->append(results::Jos{unit.shortUid, unit.name});
        }
        std::optional<ChartPdfType> chartType;
        if (type)
            chartType = toChartPdfType(*type);
        QCoro::Task<bool> applying = preview->applySelectedSettings(indices, chartType, dates, jos);
        co_return co_await std::move(applying);
    };
    s.actions.exportDocument = [weak]() -> QCoro::Task<void> {
        const auto r = weak.lock();
        if (!r || r->document() == nullptr || !r->exporter())
            co_return;
        // Holding the exporter and the report here keeps both alive until the export ends, even if
        // the page is closed meanwhile.
        const auto exporter = r->exporter();
        QCoro::Task<> exporting = exporter->exportDocument(*r->document());
        co_await std::move(exporting);
    };
    s.dataPanel.changeQuestionFilter = [weak](int index, ReportFilter filter) -> QCoro::Task<bool> {
        const auto r = weak.lock();
        const auto preview = r ? r->preview() : nullptr;
        if (!preview)
            co_return false;
        // The filter keeps the label the editor gave it, the same as when settings are applied to
        // several questions.
        QCoro::Task<bool> changing = preview->changeQuestionFilter(index, toChartPdfFilter(filter, true));
        co_return co_await std::move(changing);
    };
    s.dataPanel.pickDate = pickDay;
    // The page is drawn from the holder's current document and not from the snapshot passed in, so
    // the index is checked against that document. Without a page the caller still gets an empty
    // widget, not null.
    s.pageView = [weak](const ReportSnapshot&, int index) -> QWidget* {
        const auto r = weak.lock();
        const ChartPdfDocument* doc = r ? r->document() : nullptr;
        if (doc == nullptr || index < 0 || index >= doc->questions().size())
            return new QWidget;
        return new ChartPdfReportPage(*doc, index);
    };
    return s;
}

} // namespace

QWidget* createChartPdfPreviewPage(di::Container& container, const QString& templateUid,
                                   const results::SummaryPeriod& period)
{
    // The report is owned through the services handed to the page. The editor's factory holds it
    // weakly and returns an empty widget if it is gone.
    auto report = std::make_shared<ProviderReport>(container, ChartPdfKey{templateUid, period});
    ChartPdfPreviewPageServices services;
    services.source = report;
    std::weak_ptr<ProviderReport> weak = report;
    services.editor = [weak, templateUid, period]() -> QWidget* {
        const auto r = weak.lock();
        if (!r)
            return new QWidget;
        ChartPdfEditorServices editing = editorServices(r);
        // The units of the template, loaded while the editor is shown.
        const ChartPdfDocument* doc = r->document();
        // The short uid is read once, when the editor is created; with no document at that moment
        // it is empty.
        const QString shortUid = doc ? doc->shortUid() : QString();
        // One subscription is shared by the callbacks below and by the handler of the editor's
        // destruction. That handler resets it, so the watch ends at that point even if a copy of a
        // callback still holds the pointer.
        auto units = std::make_shared<di::Subscription<results::JosOptionsNotifier>>(
            r->container().watch(results::josOptionsProvider(shortUid)));
        editing.dataPanel.unitOptions = [units]() {
            UnitOptions options;
            // The defaults say loading, which is the answer while there is no holder.
            const auto holder = units->get();
            if (!holder)
                return options;
            options.loading = holder->state().isLoading();
            options.failed = holder->state().hasError();
            options.units.clear();
            if (const auto* items = holder->state().value()) {
                for (const results::JosFilterItem& item : *items) {
                    // An item without a uid is left out, because a ReportUnit needs one to be
                    // identified.
                    if (item.uid)
                        options.units.append(ReportUnit{*item.uid, item.displayName});
                }
            }
            return options;
        };
        editing.dataPanel.reloadUnitOptions = [units] {
            if (const auto holder = units->get())
                holder->reload();
        };
        auto* editor = new ChartPdfEditor(templateUid, period, std::move(editing));
        // Any change the report forwards, including export and loading progress, refreshes the
        // editor. Qt drops the connection when either side is destroyed.
        QObject::connect(r.get(), &ChartReportSource::changed, editor, &ChartPdfEditor::refresh);
        if (const auto holder = units->get())
            QObject::connect(holder.get(), &di::AsyncStateHolder::changed, editor, &ChartPdfEditor::refreshUnits);
        // The watch of the units ends with the editor.
        QObject::connect(editor, &QObject::destroyed, [units] { units->reset(); });
        return editor;
    };
    return new ChartPdfPreviewPage(templateUid, period, std::move(services));
}

} // namespace veskar::chartreport
