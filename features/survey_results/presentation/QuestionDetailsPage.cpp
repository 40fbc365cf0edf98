/*
 * Builds the page for one survey question and keeps it in step with its providers. The page
 * watches the question info, and render() picks a loading, failed, open or closed body; the last
 * two each watch their own answers. For a closed question, renderClosed() passes every loaded
 * state to the chart list, which copies it and rebuilds its cards. Clicks and filter choices go to
 * the shared notifier, and its change signal brings the new state back the same way. Chart views
 * and filter controls are kept by chart id, so they outlive the cards around them.
 */
#include "features/survey_results/presentation/QuestionDetailsPage.h"

#include "features/survey_results/presentation/ChartAccessibility.h"
#include "features/survey_results/presentation/PeriodPanel.h"
#include "features/survey_results/presentation/ResultsKit.h"
#include "features/survey_results/presentation/UnitFilter.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <plenko/Markup.h>
#include <plenko/MarkupText.h>
#include <veskar/router/Router.h>

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

QString mutedStyle(int size = 13)
{
    return QStringLiteral("color: %1; font-size: %2px;").arg(colours().onSurfaceVariant.name()).arg(size);
}

// Gives plain text for places that don't render markup, such as combo box entries. The text makes
// a round trip through a UTF-8 std::string because the markup library works on those.
QString stripped(const QString& text)
{
    return QString::fromStdString(plenko::stripMarkup(text.toStdString()));
}

// The style sheet selects the frame by its object name, so the background and rounded corners
// don't spread to the labels and buttons inside. Renaming a card after this call would lose its
// background.
QFrame* card(const QString& name)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                             .arg(name, colours().surfaceContainerLowest.name()));
    return frame;
}

// The layout holds a stretch, the icon, the text and a second stretch, at indexes 0 to 3. render()
// inserts its retry row at index 3, between the text and the last stretch, so a new item here must
// move that index too.
QWidget* errorView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("questionErrorView"));
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(new icons::IconView(QStringLiteral("error_outline"), 64, colours().error), 0, Qt::AlignHCenter);
    auto* text = plainLabel(QStringLiteral("Nie udało się załadować danych"), QStringLiteral("font-size: 16px;"));
    text->setObjectName(QStringLiteral("questionErrorText"));
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(text);
    layout->addStretch();
    return view;
}

QWidget* centredSpinner()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new Spinner(40), 0, Qt::AlignCenter);
    return box;
}

// The order has to follow the numeric values of ChartType, because typeSelector() casts between
// the segment index and the enum in both directions. Reordering the entries would make a tap
// choose a different chart type from the one shown.
QList<SegmentedControl::Segment> chartTypeSegments()
{
    return {{QStringLiteral("bar_chart"), chartTypeLabel(ChartType::bar)},
            {QStringLiteral("pie_chart"), chartTypeLabel(ChartType::pie)},
            {QStringLiteral("table_chart"), chartTypeLabel(ChartType::table)}};
}

QWidget* labeled(const QString& title, QWidget* control)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(title, QStringLiteral("font-size: 12px; font-weight: 700;")));
    layout->addWidget(control);
    return box;
}

// Keeps any markup in the title, since the variant card passes the result through markup(). Number
// 3 and title "Age" give "3. Age".
QString sourceLabel(const ChartSource& source)
{
    return QString::number(source.questionNumber) + QStringLiteral(". ") + source.questionTitle;
}

// Both ids must match, so the same question uid under another survey template counts as a
// different source.
bool sameQuestion(const ChartSource& a, const ChartSource& b)
{
    return a.templateShortUid == b.templateShortUid && a.questionUid == b.questionUid;
}

} // namespace

// The width sets an upper limit on the columns and the number of variants lowers it. A width of
// 1000 allows 2 columns, so 3 variants take 2 columns and a single variant takes 1. The outer max
// keeps the result at 1 or more even for zero variants, because rebuild() divides by it.
int variantColumns(int width, int variants)
{
    const int columns = width < 760 ? 1 : (width < 1160 ? 2 : 3);
    return std::max(1, std::min(columns, variants));
}

// ---- chart list -------------------------------------------------------------------------------

ChartListView::ChartListView(di::Container& container, std::shared_ptr<ClosedQuestionNotifier> holder,
                             QString questionTitle, QuestionPageServices services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_holder(std::move(holder))
    , m_questionTitle(std::move(questionTitle))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("chartList"));
    installChartAccessibility();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    m_scroll = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Cards get their widths from listWidth(), so the list itself has no use for sideways
    // scrolling; only the narrow type selector has its own strip for that.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(14);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);
    // The callback runs when the provider gets a new state holder. The earlier connection belongs
    // to the old holder, so the new one has to be connected here and its counts shown by a
    // rebuild.
    m_periods = m_container.watch(availablePeriodsProvider, this, [this] {
        connect(m_periods.get().get(), &di::AsyncStateHolder::changed, this, &ChartListView::rebuild);
        rebuild();
    });
    // Connects the first holder, which the callback above doesn't cover. Signals that arrive
    // before setState() do no work, since rebuild() returns while there is no state.
    connect(m_periods.get().get(), &di::AsyncStateHolder::changed, this, &ChartListView::rebuild);
}

// Stores a copy of the state, forgets what belonged to charts that are gone, and rebuilds. Open
// variant panels and chart views are pruned here by id; unit filters and period selectors are left
// to dropUnplacedControls(), which removes the ones that no panel took back.
void ChartListView::setState(const ClosedQuestionState& state)
{
    m_state = state;
    QSet<QString> ids;
    for (const ChartData& chart : state.charts)
        ids.insert(chart.id);
    // erase() returns the next valid iterator, so the loop advances by itself only when it keeps
    // an entry.
    for (auto it = m_openVariants.begin(); it != m_openVariants.end();)
        it = ids.contains(*it) ? std::next(it) : m_openVariants.erase(it);
    // keys() returns a separate list, which allows entries to be removed from the hash during the
    // loop. The view and its recorded type go together, because chartArea() compares the two.
    for (const QString& id : m_views.keys()) {
        if (!ids.contains(id)) {
            if (m_views[id])
                m_views[id]->deleteLater();
            m_views.remove(id);
            m_viewTypes.remove(id);
        }
    }
    rebuild();
}

// The bar's width is taken off even while the bar is hidden. The result therefore depends on the
// widget's width alone, and a bar that appears after a rebuild can't push the layout over a
// threshold. The lower limit of 1 keeps the value positive before the widget has a real size.
int ChartListView::listWidth() const
{
    // The room the cards have: the viewport, less a scroll bar that may appear.
    return std::max(width() - m_scroll->verticalScrollBar()->sizeHint().width(), 1);
}

// The flag lives outside the chart state, so the panel stays open when a new state arrives. The
// panel exists only as part of the built tree, which is why a change needs a rebuild.
void ChartListView::setPrimaryPanelOpen(bool open)
{
    m_primaryOpen = open;
    rebuild();
}

// Variant panels are remembered by chart id, so each opens on its own and keeps its state when
// other variants are added or removed. setState() discards the id once its chart is gone.
void ChartListView::setVariantPanelOpen(const QString& chartId, bool open)
{
    if (open)
        m_openVariants.insert(chartId);
    else
        m_openVariants.remove(chartId);
    rebuild();
}

// Rebuilding on every resize step would recreate all cards while the window is dragged. The width
// is reduced to the number of thresholds it has reached, and only a change of that number causes a
// rebuild.
void ChartListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Arrangements change at the thresholds only; rebuild when one of them is crossed.
    auto bucket = [](int width) {
        int b = 0;
        // These are the widths that the rest of the class compares against, including those in
        // variantColumns(). A new threshold elsewhere must be added here, or crossing it won't
        // rearrange anything. A width of 800 reaches four of them and 850 reaches five, so going
        // from 800 to 840 changes nothing but going on to 850 rebuilds.
        for (int threshold : {620, 700, 720, 760, 850, 860, 1160})
            b += width >= threshold ? 1 : 0;
        return b;
    };
    // A negative m_builtWidth counts as not built yet and always asks for a rebuild. It stays
    // negative as long as there is no state, since rebuild() returns before recording a width.
    if (m_builtWidth < 0 || bucket(m_builtWidth) != bucket(listWidth()))
        rebuild();
    else
        m_builtWidth = listWidth();
}

// Used for the primary chart and, in compact form, for each variant. It must be called with a
// state present, because it reads the busy flag to decide whether the selector accepts taps.
SegmentedControl* ChartListView::typeSelector(const ChartData& chart, bool compact)
{
    auto* selector = new SegmentedControl(chartTypeSegments(), compact);
    selector->setObjectName(compact ? QStringLiteral("variantTypeSelector") : QStringLiteral("chartTypeSelector"));
    selector->setSelected(int(chart.chartType));
    selector->setEnabled(!m_state->isBusy());
    // The handler captures the shared notifier and the id by value. The chart reference points
    // into m_state, which setState() replaces, so it must not be kept for a later tap.
    connect(selector, &SegmentedControl::tapped, this,
            [holder = m_holder, id = chart.id](int index) { holder->changeChartType(id, ChartType(index)); });
    return selector;
}

// Lays out the filters of one chart. The unit filter and period selector are looked up by chart id
// and reused, then given the current values, while the frame and the source boxes are new on every
// rebuild. The chart list must not be empty, since the first chart decides which unit options
// apply.
QWidget* ChartListView::filterPanel(const ChartData& chart, bool primary)
{
    const bool busy = m_state->isBusy();
    const ChartData& first = m_state->charts.first();
    auto* panel = new QFrame;
    panel->setObjectName(primary ? QStringLiteral("primaryFilterPanel") : QStringLiteral("variantFilterPanel"));
    // Only the primary panel may place its controls side by side, from a list width of 860.
    // Variant panels sit in narrower cards and always stack them.
    auto* layout =
        new QBoxLayout(primary && listWidth() >= 860 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(primary && listWidth() >= 860 ? 18 : 12);

    // Only variants can change their source. The primary chart stays on its question, and without
    // available sources there is nothing to offer.
    if (!primary && !m_state->availableSources.isEmpty()) {
        auto* sourceBox = new QWidget;
        auto* sourceLayout = new QVBoxLayout(sourceBox);
        sourceLayout->setContentsMargins(0, 0, 0, 0);
        auto* surveys = new QComboBox;
        surveys->setObjectName(QStringLiteral("sourceSurvey"));
        surveys->setPlaceholderText(QStringLiteral("Ankieta"));
        // The sources hold one entry per question, so a survey with five questions appears five
        // times. Remembering the template ids adds each survey once, under the title of its first
        // entry.
        QStringList seen;
        for (const ChartSource& source : m_state->availableSources) {
            if (seen.contains(source.templateShortUid))
                continue;
            seen.append(source.templateShortUid);
            surveys->addItem(stripped(source.surveyTitle), source.templateShortUid);
        }
        // When the chart's survey isn't among the sources, findData() gives -1, and setting that
        // index clears the selection so that the placeholder shows. The question box below behaves
        // the same way.
        surveys->setCurrentIndex(surveys->findData(chart.source.templateShortUid));
        auto* questions = new QComboBox;
        questions->setObjectName(QStringLiteral("sourceQuestion"));
        questions->setPlaceholderText(QStringLiteral("Pytanie"));
        // Lists only the questions of the survey the chart uses now. Choosing another survey
        // changes the chart's source, and the rebuild that follows fills this box again.
        for (const ChartSource& source : m_state->availableSources) {
            if (source.templateShortUid == chart.source.templateShortUid)
                questions->addItem(QString::number(source.questionNumber) + QStringLiteral(". ")
                                       + stripped(source.questionTitle),
                                   source.questionUid);
        }
        questions->setCurrentIndex(questions->findData(chart.source.questionUid));
        surveys->setEnabled(!busy);
        questions->setEnabled(!busy);
        const QList<ChartSource> sources = m_state->availableSources;
        // activated is emitted only for a choice by the user, so setting the index in code above
        // doesn't call the notifier. A survey choice selects that survey's first source in list
        // order, because a chart needs a question as well as a survey.
        connect(surveys, &QComboBox::activated, this, [holder = m_holder, id = chart.id, sources, surveys](int index) {
            const QString shortUid = surveys->itemData(index).toString();
            for (const ChartSource& source : sources) {
                if (source.templateShortUid == shortUid) {
                    holder->changeChartSource(id, source);
                    return;
                }
            }
        });
        // The entry carries only the question uid, so the survey id from the time of building is
        // compared too. That keeps equal question uids in different surveys apart.
        connect(questions, &QComboBox::activated, this,
                [holder = m_holder, id = chart.id, sources, questions,
                 shortUid = chart.source.templateShortUid](int index) {
                    const QString uid = questions->itemData(index).toString();
                    for (const ChartSource& source : sources) {
                        if (source.templateShortUid == shortUid && source.questionUid == uid) {
                            holder->changeChartSource(id, source);
                            return;
                        }
                    }
                });
        sourceLayout->addWidget(surveys);
        sourceLayout->addWidget(questions);
        layout->addWidget(labeled(QStringLiteral("Źródło danych"), sourceBox));
    }

    // Units: the page's own options for charts of the first chart's survey, else that survey's own.
    ChartJosFilter* units = m_unitFilters.value(chart.id);
    // Created once per chart id and then reused, so an open menu isn't lost when a choice in it
    // causes a rebuild. The callbacks hold only the notifier and the id, and therefore stay valid
    // while the inputs change. A new notifier comes with a whole new list.
    if (units == nullptr) {
        JosFilterActions actions;
        actions.toggle = [holder = m_holder, id = chart.id](const JosFilterItem& item) {
            holder->toggleChartJosFilter(id, item);
        };
        actions.selectAll = [holder = m_holder, id = chart.id] { holder->selectAllChartJos(id); };
        actions.clear = [holder = m_holder, id = chart.id] { holder->clearChartJosFilters(id); };
        actions.remove = [holder = m_holder, id = chart.id](const JosFilterItem& item) {
            holder->removeChartJosFilter(id, item);
        };
        units = new ChartJosFilter(m_container, std::move(actions));
        m_unitFilters.insert(chart.id, units);
    }
    const bool ownUnits = chart.source.templateShortUid == first.source.templateShortUid;
    // Runs on every rebuild, also for a reused control, so it follows the current filters, options
    // and busy flag. The first argument is empty for a chart of the first chart's survey;
    // otherwise it names the survey whose units to use.
    units->setInputs(ownUnits ? std::nullopt : std::optional<QString>(chart.source.templateShortUid),
                     m_state->availableJosOptions, chart.josFilters, busy);
    auto* unitsBox = labeled(QStringLiteral("Jednostka organizacyjna"), units);

    // Period: a preset or a range from the floating panel.
    TimePeriodSelector* period = m_periodSelectors.value(chart.id);
    // Kept by chart id like the unit filter. The signal is connected only on creation; connecting
    // it again on each rebuild would send one choice to the notifier several times.
    if (period == nullptr) {
        period = new TimePeriodSelector;
        connect(period, &TimePeriodSelector::periodChanged, this,
                [holder = m_holder, id = chart.id](const TimePeriod& next) { holder->changeTimePeriod(id, next); });
        // The callback holds the container's address rather than a copy, so the container must
        // outlive the selector.
        period->setRetry([container = &m_container] {
            container->invalidate(scanCountsProvider);
            container->invalidate(availablePeriodsProvider);
        });
        m_periodSelectors.insert(chart.id, period);
    }
    const auto& counts = m_periods.get()->state();
    // The list and the two flags are filled independently. While counts reload or after a failed
    // reload, the last known list is still passed on together with the loading or failed flag.
    PeriodCounts known;
    if (const auto* list = counts.lastValue())
        known.list = *list;
    known.loading = counts.isLoading();
    known.failed = counts.hasError();
    period->setPeriod(chart.timePeriod);
    period->setCounts(known);
    period->setDisabledFlag(busy);
    auto* periodBox = labeled(QStringLiteral("Okres"), period);
    // In the primary panel the units and the period share the room 3 to 2. Variants use no
    // stretch, so both controls keep their natural heights.
    layout->addWidget(unitsBox, primary ? 3 : 0);
    layout->addWidget(periodBox, primary ? 2 : 0);
    return panel;
}

// Returns the kept view of a chart, or a new one when there is none or the chart type has changed.
// Rows are set again only when they differ, so a rebuild for a busy flag or an opened panel leaves
// the drawn chart alone.
QWidget* ChartListView::chartArea(const ChartData& chart, int minimum)
{
    AnswerChartView* view = m_views.value(chart.id);
    if (view == nullptr || m_viewTypes.value(chart.id) != chart.chartType) {
        // rebuild() has already detached the old view from its card, so no parent would delete it
        // any more and it has to be scheduled here. The inserts below then replace its entry and
        // recorded type.
        if (view != nullptr)
            view->deleteLater();
        view = makeChartView(chart.chartType);
        view->setObjectName(QStringLiteral("chartView"));
        m_views.insert(chart.id, view);
        m_viewTypes.insert(chart.id, chart.chartType);
        view->setRows(chart.answerCounts);
    } else if (view->rows() != chart.answerCounts) {
        view->setRows(chart.answerCounts);
    }
    // Set on reused views too, because the minimum can change with the list width even when the
    // chart stays the same.
    view->setMinimumArea(minimum);
    return view;
}

QWidget* ChartListView::primaryCard(const ChartData& chart, bool hasVariants)
{
    const bool busy = m_state->isBusy();
    auto* frame = card(QStringLiteral("primaryChartCard"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 0, 20, 20);
    layout->setSpacing(12);
    auto* busyLine = new QProgressBar;
    busyLine->setObjectName(QStringLiteral("busyLine"));
    // Equal limits of 0 turn the bar into a moving busy indicator without a percentage.
    busyLine->setRange(0, 0);
    busyLine->setTextVisible(false);
    busyLine->setFixedHeight(2);
    busyLine->setVisible(busy);
    layout->addWidget(busyLine);
    auto* head = new QBoxLayout(listWidth() >= 850 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    auto* titles = new QVBoxLayout;
    titles->addWidget(plainLabel(QStringLiteral("Rozkład odpowiedzi"),
                                 QStringLiteral("font-size: 18px; font-weight: 700;")));
    auto* subtitle =
        plainLabel(chart.displayName() + QStringLiteral(" • ") + chart.timePeriod.displayName(), mutedStyle());
    subtitle->setObjectName(QStringLiteral("primarySubtitle"));
    titles->addWidget(subtitle);
    head->addLayout(titles, 1);
    auto* buttons = new QHBoxLayout;
    auto* png =
        new QPushButton(icons::icon(QStringLiteral("image"), colours().primary), QStringLiteral("Eksportuj PNG"));
    png->setObjectName(QStringLiteral("exportPng"));
    // The export callback is optional. The button stays disabled without one, which is why the
    // click handler calls it unchecked; the variant card follows the same rule.
    png->setEnabled(!busy && bool(m_services.exportPng));
    // The chart is captured by value and stays usable after the state is replaced, while the view
    // is looked up at the click so that the current one is exported. A source without its own
    // question title falls back to the title of the page.
    connect(png, &QPushButton::clicked, this, [this, chart] {
        const QString title = chart.source.questionTitle.isEmpty() ? m_questionTitle : chart.source.questionTitle;
        m_services.exportPng(this, chart, title, m_views.value(chart.id));
    });
    buttons->addWidget(png);
    // m_add refers to the button of the latest build. The empty state sets it as well, but one
    // rebuild makes either that state or this card, not both.
    m_add = new QPushButton(icons::icon(QStringLiteral("add"), colours().primary),
                            hasVariants ? QStringLiteral("Dodaj wariant") : QStringLiteral("Dodaj do porównania"));
    m_add->setObjectName(QStringLiteral("addChart"));
    m_add->setEnabled(!busy);
    connect(m_add, &QPushButton::clicked, this, [holder = m_holder] { holder->addChart(); });
    buttons->addWidget(m_add);
    head->addLayout(buttons);
    layout->addLayout(head);
    if (chart.source.isNumericScale)
        layout->addWidget(new NumericStatsStrip(chart.numericStats(), false));
    // Tables get 280 and bars 330 at every width. The remaining type depends on the list width:
    // 360 from 620 upwards and 500 below it.
    const int minimum = chart.chartType == ChartType::table ? 280
                        : chart.chartType == ChartType::bar ? 330
                                                            : (listWidth() >= 620 ? 360 : 500);
    layout->addWidget(chartArea(chart, minimum));
    return frame;
}

// Builds one comparison card at a fixed width worked out by rebuild(). The primary chart is passed
// in only to decide whether the card has to name its own survey and question.
QWidget* ChartListView::variantCard(const ChartData& chart, const ChartData& primary, int cardWidth)
{
    const bool busy = m_state->isBusy();
    auto* frame = card(QStringLiteral("variantCard"));
    frame->setFixedWidth(cardWidth);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // A variant of the same question differs only by units or period, which are shown below, so
    // repeating the question would add nothing.
    if (!sameQuestion(chart.source, primary.source)) {
        auto* survey = plainLabel(stripped(chart.source.surveyTitle), mutedStyle(12), false);
        survey->setObjectName(QStringLiteral("variantSurvey"));
        layout->addWidget(survey);
        auto* question = markup(sourceLabel(chart.source), 14, 600, 2);
        question->setObjectName(QStringLiteral("variantSource"));
        layout->addWidget(question);
    }
    auto* top = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    auto* unitName = plainLabel(chart.displayName(), QStringLiteral("font-weight: 700;"));
    unitName->setObjectName(QStringLiteral("variantUnits"));
    names->addWidget(unitName);
    names->addWidget(plainLabel(chart.timePeriod.displayName(), mutedStyle()));
    top->addLayout(names, 1);
    const bool open = m_openVariants.contains(chart.id);
    // Captures by reference, which works because it is only called before this method returns.
    // Each call also adds the button to the top row, so the order of the calls is the order on
    // screen. The tip doubles as the accessible name, since the buttons have no text.
    auto iconButton = [&](const QString& icon, const QString& tip, const QString& name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setIcon(icons::icon(icon, colours().onSurfaceVariant));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setEnabled(!busy);
        top->addWidget(button, 0, Qt::AlignTop);
        return button;
    };
    auto* toggle =
        iconButton(QStringLiteral("settings"), open ? QStringLiteral("Ukryj filtry") : QStringLiteral("Pokaż filtry"),
                   QStringLiteral("variantFilters"));
    // The open flag is the value from the time of building, and a click asks for its opposite. The
    // rebuild that follows makes a new button with the new flag.
    connect(toggle, &QToolButton::clicked, this, [this, id = chart.id, open] { setVariantPanelOpen(id, !open); });
    auto* png = iconButton(QStringLiteral("image"), QStringLiteral("Eksportuj PNG"), QStringLiteral("variantPng"));
    // Replaces the plain busy check from the helper with one that also needs an export callback.
    png->setEnabled(!busy && bool(m_services.exportPng));
    connect(png, &QToolButton::clicked, this, [this, chart] {
        const QString title = chart.source.questionTitle.isEmpty() ? m_questionTitle : chart.source.questionTitle;
        m_services.exportPng(this, chart, title, m_views.value(chart.id));
    });
    auto* remove =
        iconButton(QStringLiteral("delete"), QStringLiteral("Usuń wariant"), QStringLiteral("removeVariant"));
    connect(remove, &QToolButton::clicked, this, [holder = m_holder, id = chart.id] { holder->removeChart(id); });
    layout->addLayout(top);
    layout->addWidget(typeSelector(chart, true), 0, Qt::AlignLeft);
    if (open)
        layout->addWidget(filterPanel(chart, false));
    const int minimum = chart.chartType == ChartType::table ? 230 : chart.chartType == ChartType::bar ? 250 : 300;
    layout->addWidget(chartArea(chart, minimum));
    auto* total =
        plainLabel(QStringLiteral("Łącznie odpowiedzi: ") + QString::number(chart.totalResponses()), mutedStyle());
    total->setObjectName(QStringLiteral("variantTotal"));
    layout->addWidget(total);
    if (chart.source.isNumericScale)
        layout->addWidget(new NumericStatsStrip(chart.numericStats(), true));
    return frame;
}

QWidget* ChartListView::emptyState(bool busy)
{
    // With every chart removed: the way back to a first chart.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("noCharts"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 48, 0, 48);
    column->setSpacing(8);
    column->addWidget(new icons::IconView(QStringLiteral("bar_chart"), 48, colours().onSurfaceVariant), 0,
                      Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("Brak danych do wyświetlenia"), QStringLiteral("font-size: 16px; "
                                                                                           "font-weight: 600;"));
    title->setObjectName(QStringLiteral("noChartsTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = plainLabel(QStringLiteral("Dodaj pierwszy wykres, aby rozpocząć analizę odpowiedzi."), mutedStyle());
    text->setObjectName(QStringLiteral("noChartsText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    m_add = new QPushButton(icons::icon(QStringLiteral("add"), Qt::white), QStringLiteral("Dodaj wykres"));
    m_add->setObjectName(QStringLiteral("addChart"));
    m_add->setProperty("variant", QStringLiteral("filled"));
    m_add->setEnabled(!busy);
    connect(m_add, &QPushButton::clicked, this, [holder = m_holder] { holder->addChart(); });
    column->addWidget(m_add, 0, Qt::AlignHCenter);
    return box;
}

// Recreates the whole column from the stored state. The order matters: kept views and controls are
// detached first, the old widgets are scheduled for deletion next, then the new cards take the
// kept widgets back, and last the controls nobody took are dropped. Without a state nothing
// happens.
void ChartListView::rebuild()
{
    if (!m_state)
        return;
    // resizeEvent() compares later widths with this one, so it must be the width that the
    // arrangement below is built for.
    m_builtWidth = listWidth();
    // Views live on across rebuilds; take them out before the old widgets go.
    for (const auto& view : std::as_const(m_views)) {
        if (view)
            view->setParent(nullptr);
    }
    // So do the filter controls, with any menu or panel they have open.
    for (const auto& control : std::as_const(m_unitFilters)) {
        if (control)
            control->setParent(nullptr);
    }
    for (const auto& control : std::as_const(m_periodSelectors)) {
        if (control)
            control->setParent(nullptr);
    }
    // The column itself holds only widgets, spacing and stretches. Deleting a layout item doesn't
    // delete its widget, so the two are handled separately. The widget goes through deleteLater()
    // because a rebuild can start from a click on a button inside it, and that button must exist
    // until its handler returns.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const bool busy = m_state->isBusy();
    // Everything below takes the first chart as the primary one, so an empty list has to stop
    // here.
    if (m_state->charts.isEmpty()) {
        m_column->addWidget(emptyState(busy));
        return;
    }
    const ChartData& primary = m_state->charts.first();
    const int listWidth = this->listWidth();

    // Toolbar.
    auto* toolbar = new QWidget;
    auto* toolbarLayout = new QBoxLayout(listWidth >= 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    SegmentedControl* selector = typeSelector(primary, false);
    if (listWidth >= 720) {
        toolbarLayout->addWidget(selector, 0, Qt::AlignLeft);
    } else {
        // Narrow: the full selector scrolls sideways rather than being squeezed.
        auto* strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("chartTypeScroll"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->setWidget(selector);
        // The scroll bar's height is added to the selector's, so the bar doesn't cover the
        // segments when it appears.
        strip->setFixedHeight(selector->sizeHint().height() + strip->horizontalScrollBar()->sizeHint().height());
        strip->viewport()->setAutoFillBackground(false);
        toolbarLayout->addWidget(strip);
    }
    toolbarLayout->addStretch();
    m_filterToggle = new QPushButton(
        icons::icon(m_primaryOpen ? QStringLiteral("filter_alt_off") : QStringLiteral("filter_alt"), colours().primary),
        m_primaryOpen ? QStringLiteral("Filtry otwarte") : QStringLiteral("Filtry"));
    m_filterToggle->setObjectName(QStringLiteral("filterToggle"));
    if (m_primaryOpen) {
        // Open: a light tint of the primary colour behind it.
        QColor tint = colours().primary;
        tint.setAlphaF(0.10);
        m_filterToggle->setStyleSheet(
            QStringLiteral("QPushButton#filterToggle { background: %1; }").arg(tint.name(QColor::HexArgb)));
    }
    m_filterToggle->setEnabled(!busy);
    // Reads the flag at the time of the click, so the handler needs no captured copy of it.
    connect(m_filterToggle, &QPushButton::clicked, this, [this] { setPrimaryPanelOpen(!m_primaryOpen); });
    toolbarLayout->addWidget(m_filterToggle, 0, Qt::AlignLeft);
    m_column->addWidget(toolbar);

    // With the panel closed, chips show the primary chart's units and period in its place, so the
    // active filters stay readable.
    if (m_primaryOpen) {
        m_column->addWidget(filterPanel(primary, true));
    } else {
        auto* summary = new QWidget;
        summary->setObjectName(QStringLiteral("activeFilterSummary"));
        auto* chips = new QHBoxLayout(summary);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->addWidget(new icons::IconView(QStringLiteral("settings"), 18, colours().onSurfaceVariant));
        for (const QString& text : {primary.displayName(), primary.timePeriod.displayName()}) {
            auto* chip = plainLabel(text,
                                    QStringLiteral("background: %1; border-radius: 10px; padding: 4px 10px;")
                                        .arg(colours().surfaceContainerHigh.name()),
                                    false);
            chip->setObjectName(QStringLiteral("filterChip"));
            chips->addWidget(chip);
        }
        chips->addStretch();
        m_column->addWidget(summary);
    }
    // The first chart is the primary one and the rest are variants, so charts A, B and C give the
    // variants B and C. mid() returns a list of its own and gives an empty one for a single chart.
    const QList<ChartData> variants = m_state->charts.mid(1);
    m_column->addWidget(primaryCard(primary, !variants.isEmpty()));

    if (!variants.isEmpty()) {
        m_column->addSpacing(14);
        auto* section = new QWidget;
        section->setObjectName(QStringLiteral("comparisonSection"));
        auto* sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(14);
        auto* head = new QBoxLayout(listWidth >= 700 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        auto* titles = new QVBoxLayout;
        titles->addWidget(plainLabel(QStringLiteral("Porównanie wyników"),
                                     QStringLiteral("font-size: 18px; font-weight: 700;")));
        titles->addWidget(plainLabel(QStringLiteral("Porównaj od dwóch do trzech wybranych wariantów."), mutedStyle()));
        head->addLayout(titles, 1);
        auto* close = new QPushButton(icons::icon(QStringLiteral("close"), colours().primary),
                                      QStringLiteral("Zamknij porównanie"));
        close->setObjectName(QStringLiteral("closeComparison"));
        close->setEnabled(!busy);
        // The ids are collected beforehand because each removal can change the chart list while
        // the loop runs. The handler works through its own copy and never touches the current
        // state.
        QStringList ids;
        for (const ChartData& variant : variants)
            ids.append(variant.id);
        connect(close, &QPushButton::clicked, this, [holder = m_holder, ids] {
            for (const QString& id : ids)
                holder->removeChart(id);
        });
        head->addWidget(close, 0, Qt::AlignTop | Qt::AlignLeft);
        sectionLayout->addLayout(head);
        if (variants.size() == 1) {
            auto* banner = plainLabel(QStringLiteral("Dodaj drugi wariant, aby łatwiej porównać rozkłady odpowiedzi."),
                                      QStringLiteral("background: %1; border-radius: 10px; padding: 10px 14px;")
                                          .arg(colours().secondaryContainer.name()));
            banner->setObjectName(QStringLiteral("comparisonBanner"));
            sectionLayout->addWidget(banner);
        }
        const int columns = variantColumns(listWidth, int(variants.size()));
        // The gaps between columns are taken off before dividing, so the 14 must match the grid's
        // horizontal spacing. A list width of 1200 with 3 variants gives 3 columns and (1200 - 28)
        // / 3 = 390, rounded down so that a row never exceeds the list.
        const int cardWidth = (listWidth - (columns - 1) * 14) / columns;
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(14);
        // Fills the grid row by row. With 2 columns, variants 0 and 1 share row 0, and variant 2
        // starts row 1 at column 0.
        for (int i = 0; i < variants.size(); ++i)
            grid->addWidget(variantCard(variants[i], primary, cardWidth), i / columns, i % columns,
                            Qt::AlignTop | Qt::AlignLeft);
        sectionLayout->addLayout(grid);
        m_column->addWidget(section);
    }
    m_column->addStretch();
    // Must come after all panels are built, since until then a control that is still needed has no
    // parent either.
    dropUnplacedControls();
}

void ChartListView::dropUnplacedControls()
{
    // Controls of closed filter panels go (their menus with them); open ones were placed again.
    auto drop = [](auto& controls) {
        for (auto it = controls.begin(); it != controls.end();) {
            if (it.value() == nullptr || it.value()->parentWidget() == nullptr) {
                // The control has no parent that would delete it. For an entry whose control is
                // already gone this deletes null, which does nothing, and only the entry is
                // removed.
                delete it.value().data();
                it = controls.erase(it);
            } else {
                ++it;
            }
        }
    };
    drop(m_unitFilters);
    drop(m_periodSelectors);
}

// ---- page -------------------------------------------------------------------------------------

QuestionDetailsPage::QuestionDetailsPage(di::Container& container, QString templateShortUid, QString questionId,
                                         QuestionPageServices services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_shortUid(std::move(templateShortUid))
    , m_questionId(std::move(questionId))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("questionDetailsPage"));
    // Without a callback from outside, going back pops the router found from the given widget, and
    // does nothing when there is no router or no page to return to. The back buttons call this
    // without a check, so it must be filled in here.
    if (!m_services.back) {
        m_services.back = [](QWidget* from) {
            if (auto* router = router::Router::of(from); router != nullptr && router->canPop())
                router->pop();
        };
    }
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // As in the chart list, a replaced notifier needs its own connection. Rendering straight away
    // picks up a state it may already have.
    m_info = m_container.watch(questionInfoProvider({m_shortUid, m_questionId}), this, [this] {
        connect(m_info.get().get(), &QuestionInfoNotifier::changed, this, &QuestionDetailsPage::render);
        render();
    });
    connect(m_info.get().get(), &QuestionInfoNotifier::changed, this, &QuestionDetailsPage::render);
    render();
}

// Chooses the view from the question info and rebuilds the body only when that choice changes or a
// rebuild is forced. Available info wins over the unresolved flag, and with neither the page stays
// on loading.
void QuestionDetailsPage::render()
{
    const auto holder = m_info.get();
    const std::optional<QuestionInfo> info = holder->state();
    View next = View::loading;
    if (info)
        next = info->responseType == QuestionResponseType::closed ? View::closed : View::open;
    else if (holder->isUnresolved())
        next = View::failed; // failed, or loaded without the question: nothing more will come
    // Keeps the body when a notification leads to the same view, so open panels and loaded answers
    // aren't thrown away. The body check lets the first call through, even when it only shows the
    // loading view.
    if (next == m_view && m_body != nullptr && !m_forceRebuild)
        return;
    m_forceRebuild = false;
    m_view = next;
    if (m_body != nullptr) {
        m_root->removeWidget(m_body);
        // The retry button sits inside this body and its click can lead back here, so the body
        // must last until that handler has returned.
        m_body->deleteLater();
    }
    // The watches and pointers of the old body are cleared before the new one is built. The null
    // pointers make renderClosed(), renderOpen() and relayout() return early when they are called
    // in a view that doesn't have those parts.
    m_closed.reset();
    m_open.reset();
    m_answers = nullptr;
    m_openContent = nullptr;
    m_list = nullptr;
    m_retry = nullptr;
    m_responses = nullptr;
    m_back = nullptr;
    m_heading = nullptr;
    m_headingRow = nullptr;
    m_body = new QWidget;
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_root->addWidget(m_body);

    // Captures the local layout, so it can only be used during this call. Closed questions don't
    // use it, because buildClosed() places its own heading and back button.
    auto titleBar = [&](QWidget* title) {
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("titleBar"));
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 8, 16, 8);
        auto* back = new QToolButton;
        back->setObjectName(QStringLiteral("titleBack"));
        back->setIcon(icons::icon(QStringLiteral("arrow_back"), colours().onSurface));
        back->setAutoRaise(true);
        back->setToolTip(QStringLiteral("Wróć"));
        connect(back, &QToolButton::clicked, this, [this] { m_services.back(this); });
        row->addWidget(back);
        row->addWidget(title, 1);
        layout->addWidget(bar);
    };
    switch (m_view) {
    case View::loading:
    case View::failed: {
        m_titleBar = plainLabel(QStringLiteral("Szczegóły pytania"),
                                QStringLiteral("font-size: 20px; font-weight: 700;"), false);
        titleBar(m_titleBar);
        if (m_view == View::loading) {
            layout->addWidget(centredSpinner(), 1);
            break;
        }
        auto* failed = errorView();
        auto* retryRow = new QHBoxLayout;
        m_retry = new QPushButton(icons::icon(QStringLiteral("refresh"), colours().primary),
                                  QStringLiteral("Spróbuj ponownie"));
        m_retry->setObjectName(QStringLiteral("retry"));
        // Asks for the current notifier at the click, so a replaced one is retried rather than the
        // one from the time of building.
        connect(m_retry, &QPushButton::clicked, this, [this] { m_info.get()->retry(); });
        retryRow->addStretch();
        retryRow->addWidget(m_retry);
        retryRow->addStretch();
        // Index 3 is the last stretch of errorView(), so the row lands right under the text and
        // the group stays centred. The cast is needed because layout() returns the base type,
        // which can't insert a layout.
        static_cast<QVBoxLayout*>(failed->layout())->insertLayout(3, retryRow);
        layout->addWidget(failed, 1);
        break;
    }
    case View::open: {
        // Reading info without a check is allowed here and in the closed case, because both views
        // are chosen only when it has a value.
        auto* title = markup(info->title, 20, 700, 1);
        title->setObjectName(QStringLiteral("openTitle"));
        m_titleBar = nullptr;
        titleBar(title);
        buildOpen();
        break;
    }
    case View::closed:
        m_titleBar = nullptr;
        buildClosed(*info);
        break;
    }
}

// Builds the heading and a stack for the results, then binds both to the answers of this question.
// render() must have created m_body and cleared the old pointers first.
void QuestionDetailsPage::buildClosed(const QuestionInfo& info)
{
    auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
    // The side margins add up to the 48 that relayout() subtracts from the page width, so the two
    // must change together.
    layout->setContentsMargins(24, 18, 24, 24);
    auto* headingBox = new QWidget;
    // A plain QBoxLayout can change its direction in place, which lets relayout() move the back
    // button beside or below the heading without rebuilding.
    m_headingRow = new QBoxLayout(QBoxLayout::TopToBottom, headingBox);
    m_headingRow->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(plainLabel(QStringLiteral("Pytanie zamknięte"),
                                  QStringLiteral("color: %1; font-weight: 700;").arg(colours().primary.name())));
    m_heading = markup(info.title, 28, 700, 3);
    m_heading->setObjectName(QStringLiteral("questionTitle"));
    heading->addWidget(m_heading);
    m_responses = plainLabel(QStringLiteral("Ładowanie wyników…"), mutedStyle(14));
    m_responses->setObjectName(QStringLiteral("responseCount"));
    heading->addWidget(m_responses);
    m_headingRow->addLayout(heading, 1);
    m_back =
        new QPushButton(icons::icon(QStringLiteral("arrow_back"), colours().primary), QStringLiteral("Wróć do pytań"));
    m_back->setObjectName(QStringLiteral("backToQuestions"));
    m_back->setMinimumHeight(44);
    connect(m_back, &QPushButton::clicked, this, [this] { m_services.back(this); });
    m_headingRow->addWidget(m_back, 0, Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(headingBox);
    layout->addSpacing(28);
    m_wideHeading = false;
    // The new heading hasn't been laid out yet, and no resize event need follow, so the current
    // width is applied by hand.
    relayout(width());

    // renderClosed() switches by index: 0 is the spinner, 1 the error and 2 the chart list added
    // further down. Pages must be added in that order.
    m_closedContent = new QStackedWidget;
    m_closedContent->addWidget(centredSpinner());
    m_closedContent->addWidget(errorView());
    layout->addWidget(m_closedContent, 1);
    // A new state holder (its inputs were replaced) gets a new body, bound to it.
    m_closed = m_container.watch(closedQuestionProvider(QuestionKey{m_questionId, m_shortUid}), this,
                                 [this] { rebuildLater(); });
    // The list keeps this notifier for all its handlers and can't be given another, which is why a
    // replaced one leads to a new body.
    m_list = new ChartListView(m_container, m_closed.get(), info.title, m_services);
    m_closedContent->addWidget(m_list);
    connect(m_closed.get().get(), &di::AsyncStateHolder::changed, this, &QuestionDetailsPage::renderClosed);
    // The provider may already hold a value, for which no change signal would come.
    renderClosed();
}

// Waits for the next turn of the event loop, because render() resets the very watch whose callback
// is running. The flag is needed since the kind of view is usually unchanged and render() would
// otherwise return early. With the page as context, the timer is dropped if the page is destroyed
// first.
void QuestionDetailsPage::rebuildLater()
{
    QTimer::singleShot(0, this, [this] {
        m_forceRebuild = true;
        render();
    });
}

// The counterpart of buildClosed() for free text answers, with the same stack order of spinner,
// error and content. The content gets the notifier and the dialog services once, on creation, so a
// replaced notifier again means a new body.
void QuestionDetailsPage::buildOpen()
{
    auto* layout = static_cast<QVBoxLayout*>(m_body->layout());
    m_openContent = new QStackedWidget;
    m_openContent->addWidget(centredSpinner());
    m_openContent->addWidget(errorView());
    layout->addWidget(m_openContent, 1);
    m_open = m_container.watch(openQuestionProvider(m_questionId), this, [this] { rebuildLater(); });
    m_answers = new OpenAnswersContent(m_open.get(), m_services.openDialogs);
    m_openContent->addWidget(m_answers);
    connect(m_open.get().get(), &di::AsyncStateHolder::changed, this, &QuestionDetailsPage::renderOpen);
    renderOpen();
}

// The last known value is preferred to the loading or error status, so answers already on screen
// stay there while a reload runs or after it fails. The error page appears only when there has
// been no value at all.
void QuestionDetailsPage::renderOpen()
{
    if (!m_open || m_answers == nullptr)
        return;
    const auto& state = m_open.get()->state();
    if (const OpenQuestionState* value = state.lastValue()) {
        m_answers->setState(*value);
        m_openContent->setCurrentIndex(2);
        return;
    }
    m_openContent->setCurrentIndex(state.hasError() ? 1 : 0);
}

// Follows the same preference as renderOpen() and also updates the response count under the
// heading. The list gets its state before the stack turns to it, so it is never shown unfilled.
void QuestionDetailsPage::renderClosed()
{
    if (!m_closed || m_list == nullptr)
        return;
    const auto& state = m_closed.get()->state();
    m_closedFailed = false;
    if (const ClosedQuestionState* value = state.lastValue()) {
        // The count is that of the first chart, and 0 when every chart has been removed.
        m_responses->setText(
            QStringLiteral("%1 odpowiedzi").arg(value->charts.isEmpty() ? 0 : value->charts.first().totalResponses()));
        m_list->setState(*value);
        m_closedContent->setCurrentIndex(2);
        return;
    }
    m_responses->setText(QStringLiteral("Ładowanie wyników…"));
    // Becomes true only when there is an error and no earlier value to show, since the branch
    // above has already returned otherwise.
    m_closedFailed = state.hasError();
    m_closedContent->setCurrentIndex(state.hasError() ? 1 : 0);
}

void QuestionDetailsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(event->size().width());
}

// Switches the heading between a wide and a narrow form. It does nothing for views without that
// heading, and the work is skipped while the form stays the same, so resizing within one form
// costs little.
void QuestionDetailsPage::relayout(int width)
{
    if (m_headingRow == nullptr || m_heading == nullptr)
        return;
    // The frame's width inside its side margins.
    const bool wide = width - 48 >= 760;
    // The property marks this particular label as styled. A new heading doesn't have it, so it is
    // styled once even when the stored flag already matches.
    if (wide == m_wideHeading && m_heading->property("laidOut").toBool())
        return;
    m_heading->setProperty("laidOut", true);
    m_wideHeading = wide;
    m_headingRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_headingRow->setSpacing(wide ? 28 : 14);
    plenko::TextStyle style;
    // The wide form uses larger text on at most 2 lines, the narrow one smaller text on up to 3,
    // so a long title keeps more of its words where the lines are short.
    style.fontSize = wide ? 36 : 28;
    style.fontWeight = 700;
    style.color = colours().onSurface;
    m_heading->setStyle(style);
    m_heading->setMaxLines(wide ? 2 : 3);
}

} // namespace veskar::results
