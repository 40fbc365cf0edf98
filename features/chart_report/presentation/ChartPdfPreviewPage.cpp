/*
 * Shows the report's state as one page with a header, an export progress strip and a stack of
 * loading, failed, empty and editor views. The source drives it: its changed signal runs render(),
 * which reads phase, progress, title, question count and export status anew and picks the view.
 * User actions go the other way, with retry passed to the source and back passed to the router.
 * While an export is busy, both the back button and a leave guard installed on the router keep the
 * page open.
 */
#include "features/chart_report/presentation/ChartPdfPreviewPage.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include "plenko/MarkupText.h"

#include "veskar/router/Router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::chartreport {

ChartPdfLoadingProgress::ChartPdfLoadingProgress(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pdf-loading-progress"));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QWidget;
    column->setFixedWidth(360);
    auto* inner = new QVBoxLayout(column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(12);
    m_bar = new QProgressBar;
    m_bar->setTextVisible(false);
    inner->addWidget(m_bar);
    m_text = theme::plainLabel(QString(), "bodyMedium");
    m_text->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_text);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // Starts in the indeterminate state, so the widget has a text and a moving bar before any
    // progress arrives.
    setProgress({});
}

// A total of 0 means that the number of questions isn't known yet, which gives the moving bar
// instead of a percentage. Otherwise the bar's value is held within its range: 12 of 10 fills the
// bar at 10, while the text shows the counts as they came.
void ChartPdfLoadingProgress::setProgress(const LoadingProgress& progress)
{
    if (progress.total != 0) {
        m_bar->setRange(0, progress.total);
        m_bar->setValue(std::clamp(progress.completed, 0, progress.total));
        m_text->setText(QStringLiteral("Pobrano dane %1 z %2 pytań").arg(progress.completed).arg(progress.total));
    } else {
        m_bar->setRange(0, 0); // indeterminate
        m_text->setText(QStringLiteral("Przygotowywanie listy pytań…"));
    }
}

ChartPdfPreviewPage::ChartPdfPreviewPage(QString templateUid, results::SummaryPeriod period,
                                         ChartPdfPreviewPageServices services, QWidget* parent)
    : QWidget(parent)
    , m_templateUid(std::move(templateUid))
    , m_period(std::move(period))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("pdf-preview-page"));
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 16);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    m_back = new QPushButton;
    m_back->setObjectName(QStringLiteral("pdf-back"));
    m_back->setIcon(icons::icon(QStringLiteral("arrow_back"), colours.onSurface));
    m_back->setIconSize(QSize(22, 22));
    m_back->setProperty("variant", QStringLiteral("text"));
    m_back->setToolTip(QStringLiteral("Wstecz"));
    m_back->setAccessibleName(QStringLiteral("Wstecz"));
    connect(m_back, &QPushButton::clicked, this, &ChartPdfPreviewPage::goBack);
    bar->addWidget(m_back);
    auto* heading = theme::plainLabel(QStringLiteral("Przygotuj wykresy do PDF"), "titleLarge");
    heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
    bar->addWidget(heading, 1);
    column->addLayout(bar);

    m_title = new plenko::MarkupText;
    m_title->setObjectName(QStringLiteral("pdf-template-title"));
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPixelSize(16);
    m_title->setFont(titleFont);
    column->addWidget(m_title);
    // Built once from the period given to the constructor. render() doesn't touch it, so it keeps
    // naming the starting settings whatever is changed later.
    m_start = theme::plainLabel(QStringLiteral("Początkowo: ") + m_period.label()
                                    + QStringLiteral(" • Wszystkie jednostki organizacyjne"),
                                "bodyMedium");
    m_start->setObjectName(QStringLiteral("pdf-start-settings"));
    column->addWidget(m_start);
    m_hint = theme::plainLabel(QStringLiteral("Wybierz pytanie, ustaw wykres i zapisz PDF. Możesz też od razu zapisać "
                                              "obecne ustawienia."),
                               "bodySmall");
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    m_exportBar = new QProgressBar;
    m_exportBar->setObjectName(QStringLiteral("pdf-export-progress"));
    // An empty range makes the bar move without a percentage, since the page shows only whether an
    // export is busy and its message.
    m_exportBar->setRange(0, 0);
    m_exportBar->setTextVisible(false);
    m_exportBar->setMaximumHeight(6);
    column->addWidget(m_exportBar);
    m_exportMessage = theme::plainLabel(QString(), "bodySmall");
    m_exportMessage->setObjectName(QStringLiteral("pdf-export-message"));
    column->addWidget(m_exportMessage);

    m_stack = new QStackedWidget;
    m_loading = new ChartPdfLoadingProgress;
    m_stack->addWidget(m_loading);
    m_failed = new QWidget;
    auto* failed = new QVBoxLayout(m_failed);
    failed->addStretch(1);
    m_error = theme::plainLabel(QString(), "bodyLarge");
    m_error->setObjectName(QStringLiteral("pdf-error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    failed->addWidget(m_error);
    m_retry = new QPushButton(QStringLiteral("Spróbuj ponownie"));
    m_retry->setObjectName(QStringLiteral("pdf-retry"));
    // The button only asks the source to try again. The view changes when the source next emits
    // changed and render() reads the new phase.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_services.source)
            m_services.source->retry();
    });
    failed->addWidget(m_retry, 0, Qt::AlignHCenter);
    failed->addStretch(1);
    m_stack->addWidget(m_failed);
    m_empty = theme::plainLabel(QStringLiteral("Ta ankieta nie zawiera pytań zamkniętych do eksportu."), "bodyLarge");
    m_empty->setObjectName(QStringLiteral("pdf-no-questions"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);

    // The source may already be past loading when the page is built, so the signal alone isn't
    // enough and render() runs once by hand. It must come last, because it uses the header
    // widgets, the stack and its views created above.
    if (m_services.source)
        connect(m_services.source.get(), &ChartReportSource::changed, this, &ChartPdfPreviewPage::render);
    render();
}

ChartPdfPreviewPage::~ChartPdfPreviewPage() = default;

QWidget* ChartPdfPreviewPage::body() const
{
    return m_stack->currentWidget();
}

// Installs the leave guard once, at the first show where a router is found. The flag is set only
// then, so a show without a router leaves the next one free to try again, and repeated shows don't
// add further guards.
void ChartPdfPreviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_guardInstalled)
        return;
    if (router::Router* router = router::Router::of(this)) {
        m_guardInstalled = true;
        // While the save runs, no way out of the page works: the file would be left half written.
        router->installLeaveGuard(this, [source = std::weak_ptr<ChartReportSource>(m_services.source)] {
            const auto alive = source.lock();
            return alive && alive->exportStatus().busy;
        });
    }
}

// The busy check repeats what the disabled button already expresses, because the button follows
// the export status only as of the last render(). With nothing to pop, for instance when the page
// is the first route, it goes to the summary route instead.
void ChartPdfPreviewPage::goBack()
{
    if (m_services.source && m_services.source->exportStatus().busy)
        return;
    router::Router* router = router::Router::of(this);
    if (router == nullptr)
        return;
    if (router->canPop())
        router->pop();
    else
        router->goNamed(QStringLiteral("summary"));
}

// Can run any number of times, as it sets the whole visible state from the source and keeps
// nothing from the previous run except the editor. Without a source the page stays in the loading
// view with no export. Title and question count are asked for only in the ready phase; in other
// phases the title and hint are hidden.
void ChartPdfPreviewPage::render()
{
    ChartReportSource* source = m_services.source.get();
    const ChartReportSource::Phase phase = source ? source->phase() : ChartReportSource::Phase::loading;
    const ExportStatus exporting = source ? source->exportStatus() : ExportStatus{};
    const bool ready = phase == ChartReportSource::Phase::ready;
    const std::optional<QString> title = ready ? source->title() : std::nullopt;
    const int questions = ready ? source->questionCount() : 0;

    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());
    m_hint->setVisible(ready && questions > 0);
    m_back->setEnabled(!exporting.busy);
    m_exportBar->setVisible(exporting.busy);
    m_exportMessage->setVisible(exporting.busy);
    m_exportMessage->setText(exporting.message);

    switch (phase) {
    case ChartReportSource::Phase::loading:
        m_loading->setProgress(source ? source->progress() : LoadingProgress{});
        m_stack->setCurrentWidget(m_loading);
        break;
    case ChartReportSource::Phase::failed:
        // The source can't be null here, since a missing source is mapped to the loading phase
        // above.
        m_error->setText(source->errorMessage().value_or(QStringLiteral("Nie udało się przygotować wykresów.")));
        m_stack->setCurrentWidget(m_failed);
        break;
    case ChartReportSource::Phase::ready:
        // Ready without closed questions gets its own message, and no editor is created for it.
        if (questions == 0) {
            m_stack->setCurrentWidget(m_empty);
        } else {
            // The editor is created at the first ready state with questions and then reused. Since
            // changed can arrive often, for example during an export, building it anew each time
            // would lose what the user has set in it. The stack becomes its parent and owns it.
            if (m_editor == nullptr) {
                m_editor = m_services.editor ? m_services.editor() : new QWidget;
                // A name set by the factory is kept; only an unnamed editor, such as the plain
                // widget used without a factory, gets the default one.
                m_editor->setObjectName(m_editor->objectName().isEmpty() ? QStringLiteral("pdf-editor")
                                                                         : m_editor->objectName());
                m_stack->addWidget(m_editor);
            }
            m_stack->setCurrentWidget(m_editor);
        }
        break;
    }
}

} // namespace veskar::chartreport
