/*
 * Builds the survey results page and its question list, and keeps both in step with the provider
 * state. A state change ends in render(), which picks one of four stacked views and, when there is
 * data, passes the shown survey on to the overview card, the settings panel and the list. The list
 * builds its rows in batches and loads the average scores apart from the questions, so rows appear
 * first and get their scores in place later. Clicks go the other way: a chosen survey goes to the
 * results notifier, and a tapped question goes to the openQuestion service. A width change moves
 * the one settings panel between its own column and the left one.
 */
#include "features/survey_results/presentation/SurveyResultsPage.h"

#include "core/AppError.h"
#include "features/survey_results/presentation/ResultsKit.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <plenko/Markup.h>
#include <plenko/MarkupText.h>
#include <veskar/router/Router.h>

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace veskar::results {

namespace {

// Widgets put these colours into style strings while they are built or updated, so a string keeps
// the colour it was made with until it is set again.
const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

const QColor kGreen(0xFF18794E);
const QColor kAmber(0xFFA15C05);

QString mutedStyle(int size = 14)
{
    return QStringLiteral("color: %1; font-size: %2px;").arg(colours().onSurfaceVariant.name()).arg(size);
}

// Rethrowing is the way to learn what type a std::exception_ptr holds. An AppError supplies its
// own text. A null pointer, or a failure of another type, falls through to the general message, so
// nothing is thrown out of here.
QString messageOf(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.displayMessage();
    } catch (...) {
    }
    return QStringLiteral("Nie udało się załadować danych");
}

// The style is bound to the object name by its # selector, so the background and the radius do not
// spread to child widgets. The name therefore has to be usable as a style sheet id.
QWidget* card(const QString& name)
{
    auto* frame = new QFrame;
    frame->setObjectName(name);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 16px; }")
                             .arg(name, colours().surfaceContainerLowest.name()));
    return frame;
}

// The background is written as HexArgb because callers pass translucent tints, and a plain name()
// would drop the alpha. The fixed size policy keeps the chip as large as its text instead of
// letting a layout stretch it.
QLabel* chip(const QString& text, const QColor& foreground, const QColor& background)
{
    auto* label = plainLabel(text, {}, false);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 3px 10px; "
                                        "font-size: 12px; font-weight: 700;")
                             .arg(foreground.name(), background.name(QColor::HexArgb)));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The unfilled part of the bar is the text colour at 8 percent opacity; the given colour paints
// the filled chunk alone.
QString averageBarStyle(const QColor& colour)
{
    QColor track = colours().onSurface;
    track.setAlphaF(0.08);
    return QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                          "QProgressBar::chunk { background: %2; border-radius: 2px; }")
        .arg(track.name(QColor::HexArgb), colour.name());
}

QString averageValueStyle(const QColor& colour)
{
    return QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(colour.name());
}

/// A frame that reports a click anywhere on it.
class TapFrame : public QFrame
{
public:
    std::function<void()> onTap;

protected:
    // A release outside the frame does not count, so a press can be called off by dragging away. A
    // button inside the frame handles its own mouse events, so clicking it does not set off onTap
    // as well.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

/// The three metric tiles: one row when the card is at least 620 wide, one tile a line below that.
class TileRow : public QWidget
{
public:
    explicit TileRow(QList<QWidget*> tiles)
        : m_tiles(std::move(tiles))
    {
        auto* flow = new FlowLayout(10, 10, this);
        for (QWidget* tile : m_tiles)
            flow->addWidget(tile);
    }

    // The tiles are fixed to a share of the last width, so the row's own minimum would be that width:
    // a column narrowed by its scroll bar could then never narrow the row and would scroll sideways.
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int width = event->size().width();
        // The 20 stands for two gaps of 10 between three tiles: at 620 each tile gets 200, and 3 *
        // 200 + 20 fills the row exactly. The integer division rounds down, so 700 gives 226 and a
        // sum of 698, and the third tile never wraps. At 619 a tile takes the whole width.
        const int tileWidth = width >= 620 ? (width - 20) / 3 : width;
        for (QWidget* tile : m_tiles)
            tile->setFixedWidth(std::max(0, tileWidth));
    }

private:
    QList<QWidget*> m_tiles;
};

} // namespace

// Sets text and colours together, so the badge can be reused when another survey is shown. The
// grey text is partly transparent and needs HexArgb to keep its alpha; the other colours are
// opaque.
void styleStatusBadge(QLabel* badge, bool isActive)
{
    QColor greyText = colours().onSurface;
    greyText.setAlphaF(0.85);
    badge->setText(isActive ? QStringLiteral("Aktywna") : QStringLiteral("Nieaktywna"));
    badge->setMinimumHeight(28);
    badge->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 14px; padding: 2px 12px; font-weight: 700;")
            .arg(isActive ? kGreen.name() : greyText.name(QColor::HexArgb),
                 isActive ? QColor(0xFFEAF7EF).name() : QColor(0xFFECEEEB).name()));
}

// Turns a score into what a row shows: ratio for the bar, value for the bold part, text for the
// full wording, and a colour. An average of 4.2 on a scale of 5 gives ratio 0.84, green, value
// "4.2 / 5" and text "Średnia 4.2 / 5". Without an average, value stays empty, and showScore()
// relies on that to leave out the bold label.
AverageView averageViewOf(const std::optional<QuestionScore>& score)
{
    AverageView view;
    const std::optional<double> average = score ? score->average : std::nullopt;
    const double scale = score ? score->maxScale : 0.0;
    // A scale of zero or less leaves the ratio unset, which avoids the division and selects the
    // grey colour below. The clamp keeps an average above its scale from giving a ratio over 1.
    if (average && scale > 0)
        view.ratio = std::clamp(*average / scale, 0.0, 1.0);
    // The lower bounds belong to the better band. On a scale of 5, 4.0 gives 0.8 and is green, 3.9
    // gives 0.78 and takes the primary colour, and 2.7 gives 0.54 and is amber.
    if (!view.ratio)
        view.colour = colours().onSurfaceVariant;
    else if (*view.ratio >= 0.8)
        view.colour = kGreen;
    else if (*view.ratio >= 0.55)
        view.colour = colours().primary;
    else
        view.colour = kAmber;
    if (!average) {
        view.text = QStringLiteral("Brak średniej");
        return view;
    }
    // A whole scale is written without decimals, so 5.0 reads "5", while 4.5 stays "4.5".
    const QString scaleText =
        scale == std::floor(scale) ? QString::number(qint64(scale)) : QString::number(scale, 'g', 15);
    view.value = QString::number(*average, 'f', 1) + QStringLiteral(" / ") + scaleText;
    view.text = QStringLiteral("Średnia ") + view.value;
    return view;
}

// ---- question list ----------------------------------------------------------------------------

QuestionResultsList::QuestionResultsList(di::Container& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("questionResultsList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // Starts stacked, which is the narrow layout; resizeEvent() turns it sideways once the list is
    // wide enough.
    m_headingRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_headingRow->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->addWidget(plainLabel(QStringLiteral("Pytania w ankiecie"),
                                  QStringLiteral("font-size: 20px; font-weight: 700;")));
    m_countLine = plainLabel(QString(), mutedStyle());
    m_countLine->setObjectName(QStringLiteral("questionCountLine"));
    heading->addWidget(m_countLine);
    m_headingRow->addLayout(heading, 1);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("questionSearch"));
    m_search->setPlaceholderText(QStringLiteral("Szukaj pytania"));
    m_search->addAction(icons::icon(QStringLiteral("search"), colours().onSurfaceVariant), QLineEdit::LeadingPosition);
    auto* clear = m_search->addAction(icons::icon(QStringLiteral("close"), colours().onSurfaceVariant),
                                      QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setToolTip(QStringLiteral("Wyczyść wyszukiwanie"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    // Other ways of clearing the search only clear the field and come through here too, so the
    // rows and the clear icon follow from this one place.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.trimmed().isEmpty()); // blanks alone are no search
        filterRows(true);
    });
    m_headingRow->addWidget(m_search);
    column->addLayout(m_headingRow);

    m_loading = new QProgressBar;
    m_loading->setObjectName(QStringLiteral("scoresLoading"));
    // An empty range makes QProgressBar show a busy animation instead of a share done.
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedHeight(2);
    m_loading->hide();
    column->addWidget(m_loading);
    m_notice = plainLabel(QStringLiteral("Nie udało się pobrać średnich. Nadal możesz otworzyć wyniki pytań."),
                          mutedStyle(13));
    m_notice->setObjectName(QStringLiteral("scoresNotice"));
    m_notice->hide();
    column->addWidget(m_notice);

    m_noMatch = new QWidget;
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    auto* empty = new QVBoxLayout(m_noMatch);
    empty->setAlignment(Qt::AlignHCenter);
    empty->addWidget(new icons::IconView(QStringLiteral("search_off"), 40, colours().onSurfaceVariant), 0,
                     Qt::AlignHCenter);
    auto* noneTitle =
        plainLabel(QStringLiteral("Nie znaleziono pytania"), QStringLiteral("font-size: 16px; font-weight: 700;"));
    noneTitle->setAlignment(Qt::AlignHCenter);
    empty->addWidget(noneTitle);
    auto* noneHint = plainLabel(QStringLiteral("Zmień wyszukiwane słowa i spróbuj ponownie."), mutedStyle());
    noneHint->setAlignment(Qt::AlignHCenter);
    empty->addWidget(noneHint);
    auto* clearButton = new QPushButton(QStringLiteral("Wyczyść"));
    clearButton->setObjectName(QStringLiteral("noMatchClear"));
    clearButton->setFlat(true);
    connect(clearButton, &QPushButton::clicked, m_search, &QLineEdit::clear);
    empty->addWidget(clearButton, 0, Qt::AlignHCenter);
    m_noMatch->hide();
    column->addWidget(m_noMatch);

    m_rowsHost = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_rowsHost);

    // A single shot with a zero interval fires when control is back in the event loop. buildRows()
    // starts it again while rows are missing, so input and painting get their turn between two
    // batches.
    m_batches.setSingleShot(true);
    m_batches.setInterval(0);
    connect(&m_batches, &QTimer::timeout, this, [this] { buildRows(kBatchRows); });
}

// The page calls this on every render with data, also when nothing but the period changed, so the
// early return is the usual path. A survey counts as new by its id; the same survey with changed
// questions keeps its scores watch and gets new rows.
void QuestionResultsList::setSurvey(const SurveyItem& survey, const QList<QuestionItem>& questions)
{
    const bool newSurvey = !m_survey || m_survey->id != survey.id;
    // Rows are costly widgets: rebuild them only when the questions changed (scores update them in place).
    if (!newSurvey && questions == m_questions)
        return;
    m_survey = survey;
    m_questions = questions;
    int open = 0;
    for (const QuestionItem& question : questions)
        open += question.questionType == QuestionResponseType::open ? 1 : 0;
    m_countLine->setText(QStringLiteral("%1 pytań, w tym %2 otwartych").arg(questions.size()).arg(open));
    if (newSurvey) {
        // The scores belong to one survey, so they are watched anew only when the id changes. The
        // callback attaches to the current holder again before it redraws, because applyScores()
        // reads through m_scoresHolder. Attaching before rebuildRows() lets the first rows pick up
        // scores that are already there.
        m_scores = m_container.watch(questionScoresProvider(survey.id), this, [this] {
            attachScores();
            applyScores();
        });
        attachScores();
    }
    rebuildRows();
}

// Getting the holder may throw; the pointer is then null, and the rows are shown without scores
// and without a loading bar. The unique connection keeps a repeated attach to the same holder from
// running applyScores() twice for one change.
void QuestionResultsList::attachScores()
{
    try {
        auto holder = m_scores.get();
        m_scoresHolder = holder.get();
        connect(holder.get(), &di::AsyncStateHolder::changed, this, &QuestionResultsList::applyScores,
                Qt::UniqueConnection);
    } catch (...) {
        m_scoresHolder = nullptr;
    }
}

// Starts the list over. The row records point into the batch boxes, so they are dropped together
// with them. m_allRows has to be empty before buildRows() runs, since its size tells which
// question comes next.
void QuestionResultsList::rebuildRows()
{
    for (QWidget* batch : std::as_const(m_batchBoxes))
        batch->deleteLater();
    m_batchBoxes.clear();
    m_allRows.clear();
    m_rows.clear();
    // takeAt() hands over the layout item, not the widget, so the item is deleted here while the
    // box itself goes through deleteLater().
    while (QLayoutItem* item = m_rowsLayout->takeAt(0))
        delete item;
    // A batch still waiting from the previous questions would otherwise add rows on top of the
    // first ones built here.
    m_batches.stop();
    // The first screenful at once, the rest a batch per event-loop turn: building and laying out every row in
    // one go would hold the window still for a long moment on a large survey.
    buildRows(kFirstRows);
}

// Appends up to count rows, going on from the number already built. With 50 questions, 40 rows
// built and a count of 25, end is 50, so 10 rows are added and the timer is not started again.
// With no questions the box stays empty, and filterRows() brings up the no-match notice.
void QuestionResultsList::buildRows(int count)
{
    const di::AsyncValue<QList<QuestionScore>>* scores = m_scoresHolder ? &m_scoresHolder->state() : nullptr;
    const int end = std::min<int>(int(m_questions.size()), int(m_allRows.size()) + count);
    // A batch's rows go into a box of their own that is shown once: a row shown on its own lays out the
    // whole page again, every time.
    auto* batch = new QWidget;
    auto* batchLayout = new QVBoxLayout(batch);
    batchLayout->setContentsMargins(0, 0, 0, 0);
    batchLayout->setSpacing(0);
    while (m_allRows.size() < end) {
        Row row = makeRow(m_questions[m_allRows.size()]);
        // The line sits above its row and belongs to it, so the very first row has none and its
        // separator pointer stays null.
        if (!m_allRows.isEmpty()) {
            row.separator = new QFrame;
            row.separator->setFrameShape(QFrame::HLine);
            row.separator->setStyleSheet(QStringLiteral("color: %1;").arg(colours().outlineVariant.name()));
            batchLayout->addWidget(row.separator);
        }
        batchLayout->addWidget(row.frame);
        m_allRows.append(row);
        // The stored row is passed, not the local copy: showScore() records in it what is on
        // screen and which widgets it made.
        showScore(m_allRows.last(), scores);
    }
    // Runs before the box joins the page, so the new rows already have their numbers and their
    // search state when they first appear. The rows are children of the box by now, so making them
    // visible does not open windows of their own.
    filterRows(false);
    m_rowsLayout->addWidget(batch);
    m_batchBoxes.append(batch);
    if (m_allRows.size() < m_questions.size())
        m_batches.start();
}

// Applies the search to the built rows and numbers the matches afresh. If the second and fourth of
// five questions match, they are numbered 1 and 2, and the line above the fourth is the only one
// shown. searchChanged is false when called for a new batch, which does not need the rows hidden
// meanwhile.
void QuestionResultsList::filterRows(bool searchChanged)
{
    // Many rows changing at once are changed out of sight, so the page is laid out once, not once per row.
    const bool hideWhileChanging = searchChanged && m_rowsHost->isVisible();
    if (hideWhileChanging)
        m_rowsHost->hide();
    const QString query = m_search->text().trimmed().toLower();
    int shown = 0;
    int matching = 0;
    m_rows.clear();
    // Skips widgets that are already in the wanted state. A new widget counts as hidden without
    // having been told so, and would appear along with its parent; the attribute test catches that
    // case and hides it explicitly.
    const auto show = [](QWidget* widget, bool visible) {
        if (widget->isHidden() == visible || !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            widget->setVisible(visible);
    };
    for (qsizetype i = 0; i < m_questions.size(); ++i) {
        const QuestionItem& question = m_questions[i];
        // The search runs on the title without its markup, so tags cannot match, and a phrase is
        // found even where formatting starts in the middle of it.
        const QString plain = QString::fromStdString(plenko::stripMarkup(question.title.toStdString())).toLower();
        const bool match = query.isEmpty() || plain.contains(query);
        // Matches are counted over all questions, also those whose rows are still to be built.
        // Otherwise the no-match notice could appear while a later batch holds the match.
        matching += match ? 1 : 0;
        if (i >= m_allRows.size())
            continue;
        Row& row = m_allRows[i];
        // shown still holds the number of matches above this row, so the first visible row gets no
        // line above it.
        if (row.separator != nullptr)
            show(row.separator, match && shown > 0);
        show(row.frame, match);
        if (!match)
            continue;
        ++shown;
        row.number->setText(QString::number(shown));
        m_rows.append(row.frame);
    }
    if (hideWhileChanging)
        m_rowsHost->show();
    m_matching = matching;
    updateBanners();
}

// The loading line is for the first load alone; a reload that still has earlier scores does not
// bring it back. Both it and the error notice give way when no question matches. Reads m_matching,
// so filterRows() sets that first.
void QuestionResultsList::updateBanners()
{
    const di::AsyncValue<QList<QuestionScore>>* scores = m_scoresHolder ? &m_scoresHolder->state() : nullptr;
    const bool firstLoad = scores != nullptr && scores->isLoading() && scores->lastValue() == nullptr;
    m_loading->setVisible(firstLoad && m_matching > 0);
    m_notice->setVisible(scores != nullptr && scores->hasError() && m_matching > 0);
    m_noMatch->setVisible(m_matching == 0);
}

// Compares before touching anything, so a state change that alters no row does not hide and show
// the list. The banners are updated in either case, since loading or failing can change while the
// scores stay the same.
void QuestionResultsList::applyScores()
{
    const di::AsyncValue<QList<QuestionScore>>* scores = m_scoresHolder ? &m_scoresHolder->state() : nullptr;
    // The first scores add a count and a bar to every row: added out of sight, they are laid out once.
    const bool anyChange = std::any_of(m_allRows.cbegin(), m_allRows.cend(),
                                       [&](const Row& row) { return row.shown != shownScoreOf(row.question, scores); });
    if (!anyChange) {
        updateBanners();
        return;
    }
    const bool hideWhileChanging = m_rowsHost->isVisible() && m_allRows.size() > 1;
    if (hideWhileChanging)
        m_rowsHost->hide();
    for (Row& row : m_allRows)
        showScore(row, scores);
    if (hideWhileChanging)
        m_rowsHost->show();
    updateBanners();
}

// Builds the parts of a row that do not depend on its scores or on the search. The number is left
// empty for filterRows(), while the meta and body layouts are kept in the result so that
// showScore() can add the response count and the average bar.
QuestionResultsList::Row QuestionResultsList::makeRow(const QuestionItem& question)
{
    Row made;
    made.question = question;
    auto* row = new TapFrame;
    row->setObjectName(QStringLiteral("questionRow"));
    row->setCursor(Qt::PointingHandCursor);
    // The question is captured by value, so the handler does not depend on m_questions. Changed
    // questions lead to new rows, so the copy cannot fall behind its row.
    row->onTap = [this, question] { emit questionTapped(question); };
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 12, 0, 12);
    line->setSpacing(14);
    auto* badge = plainLabel(QString(), {}, false);
    badge->setObjectName(QStringLiteral("rowNumber"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(34, 34);
    QColor tint = colours().primary;
    tint.setAlphaF(0.10);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; font-weight: 700;")
                             .arg(tint.name(QColor::HexArgb), colours().primary.name()));
    line->addWidget(badge, 0, Qt::AlignTop);
    made.number = badge;

    auto* body = new QVBoxLayout;
    body->setSpacing(6);
    auto* title = markup(question.title, 15, 600, 3);
    title->setObjectName(QStringLiteral("rowTitle"));
    body->addWidget(title);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    const bool closed = question.questionType == QuestionResponseType::closed;
    auto* type = closed ? chip(QStringLiteral("Zamknięte"), colours().primary, tint)
                        : chip(QStringLiteral("Otwarte"), kAmber, QColor(0xFFFFF6DD));
    type->setObjectName(QStringLiteral("typeBadge"));
    meta->addWidget(type);
    // The stretch takes index 1 after the type chip; the response count is later inserted at 1 and
    // so lands between the two, next to the chip.
    meta->addStretch();
    body->addLayout(meta);
    made.meta = meta;
    made.body = body;
    line->addLayout(body, 1);
    auto* open = new QPushButton(QStringLiteral("Pokaż wyniki"));
    open->setObjectName(QStringLiteral("showResults"));
    open->setIcon(icons::icon(QStringLiteral("arrow_forward"), colours().primary));
    // Reversing the direction puts the arrow icon after the text.
    open->setLayoutDirection(Qt::RightToLeft);
    connect(open, &QPushButton::clicked, this, [this, question] { emit questionTapped(question); });
    line->addWidget(open, 0, Qt::AlignVCenter);
    made.frame = row;
    return made;
}

// Works out what a row should show without touching widgets, so that it can be compared with what
// the row shows now. If a question id occurs more than once, the last score wins. Loading is true
// only while there are no values at all, so a reload keeps the old average on screen.
QuestionResultsList::ShownScore QuestionResultsList::shownScoreOf(const QuestionItem& question,
                                                                  const di::AsyncValue<QList<QuestionScore>>* scores)
{
    ShownScore shown;
    const QList<QuestionScore>* values = scores != nullptr ? scores->lastValue() : nullptr;
    if (values != nullptr) {
        for (const QuestionScore& candidate : *values) {
            if (candidate.questionId == question.id)
                shown.score = candidate;
        }
    }
    shown.loading = scores != nullptr && scores->isLoading() && values == nullptr;
    return shown;
}

// Brings one row to the wanted state in the cheapest way: nothing if it is equal, new values in
// the existing widgets if the bar keeps its parts, and a rebuilt bar otherwise. Both buildRows()
// and applyScores() come through here, and row.shown is what lets the next call compare.
void QuestionResultsList::showScore(Row& row, const di::AsyncValue<QList<QuestionScore>>* scores)
{
    const QuestionItem& question = row.question;
    const ShownScore wanted = shownScoreOf(question, scores);
    // Only what changed is touched: a reload that keeps the last scores changes nothing on screen.
    if (row.shown == wanted)
        return;
    row.shown = wanted;
    const bool loading = wanted.loading;
    const std::optional<QuestionScore>& score = wanted.score;

    const bool closed = question.questionType == QuestionResponseType::closed;
    if (closed && score) {
        const QString text = QStringLiteral("%1 odpowiedzi").arg(score->responses);
        if (row.responses == nullptr) {
            row.responses = plainLabel(text, mutedStyle(13), false);
            row.responses->setObjectName(QStringLiteral("rowResponses"));
            row.meta->insertWidget(1, row.responses);
        } else {
            row.responses->setText(text);
        }
    } else if (row.responses != nullptr) {
        // Deleting the label also takes it out of the layout; the pointer is cleared so that a
        // later score creates a new one.
        delete row.responses;
        row.responses = nullptr;
    }
    // Questions without a numeric scale have no average, so they stop here and never get a bar.
    if (!question.isNumericScale)
        return;
    // The maximum tells the two kinds of bar apart: an average bar runs from 0 to 1000, the busy
    // one from 0 to 0. A busy bar cannot be updated in place and is replaced further down.
    if (!loading && row.bar != nullptr && row.barProgress->maximum() > 0) {
        // An average bar showing another average: set its parts in place.
        const AverageView view = averageViewOf(score);
        // In place works only if the bold value label is present exactly when it is needed. Going
        // from "Brak średniej" to a real average, or back, adds or removes that label and so takes
        // the rebuild path.
        if ((row.barValue != nullptr) == !view.value.isEmpty()) {
            // The bar counts in thousandths: a ratio of 0.84 becomes 840. A missing ratio leaves
            // the bar empty.
            row.barProgress->setValue(int(std::lround(view.ratio.value_or(0.0) * 1000)));
            if (row.barColour != view.colour)
                row.barProgress->setStyleSheet(averageBarStyle(view.colour));
            row.barText->setText(view.value.isEmpty() ? view.text : QStringLiteral("Średnia "));
            // The wording is split over two labels to colour the number, so the property carries
            // it whole, such as "Średnia 4.2 / 5".
            row.barText->setProperty("averageText", view.text);
            if (row.barValue != nullptr) {
                row.barValue->setText(view.value);
                if (row.barColour != view.colour)
                    row.barValue->setStyleSheet(averageValueStyle(view.colour));
            }
            row.barColour = view.colour;
            return;
        }
    }
    if (row.bar != nullptr) {
        // The box owns the bar and both labels, so all the pointers into it have to be cleared
        // along with it.
        delete row.bar;
        row.bar = nullptr;
        row.barProgress = nullptr;
        row.barText = nullptr;
        row.barValue = nullptr;
    }
    auto* barLine = new QHBoxLayout;
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("averageBar"));
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    bar->setMaximumWidth(390);
    if (loading) {
        bar->setRange(0, 0);
        barLine->addWidget(bar, 1);
    } else {
        const AverageView view = averageViewOf(score);
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(view.ratio.value_or(0.0) * 1000)));
        bar->setStyleSheet(averageBarStyle(view.colour));
        barLine->addWidget(bar, 1);
        auto* text = plainLabel(view.value.isEmpty() ? view.text : QStringLiteral("Średnia "), mutedStyle(13), false);
        text->setObjectName(QStringLiteral("averageText"));
        text->setProperty("averageText", view.text);
        barLine->addWidget(text);
        row.barText = text;
        if (!view.value.isEmpty()) {
            auto* value = plainLabel(view.value, averageValueStyle(view.colour), false);
            value->setObjectName(QStringLiteral("averageValue"));
            barLine->addWidget(value);
            row.barValue = value;
        }
        row.barColour = view.colour;
    }
    row.barProgress = bar;
    auto* barBox = new QWidget;
    // Leaves 160 beside the bar's own limit of 390 for the average text.
    barBox->setMaximumWidth(390 + 160);
    // Gives the layout's widgets their parent, so from here on deleting the box deletes them as
    // well.
    barBox->setLayout(barLine);
    barLine->setContentsMargins(0, 0, 0, 0);
    row.body->addWidget(barBox);
    row.bar = barBox;
}

void QuestionResultsList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= 560;
    // The direction is compared too, not just the flag, so the layout is also set when the flag
    // already matches but the row does not lie that way yet.
    if (wide == m_wideHeading
        && m_headingRow->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom))
        return;
    m_wideHeading = wide;
    m_headingRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_headingRow->setSpacing(wide ? 16 : 14);
    if (wide)
        m_search->setFixedWidth(300);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be released for
        // the field to fill the stacked heading.
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// ---- page -------------------------------------------------------------------------------------

SurveyResultsPage::SurveyResultsPage(di::Container& container, ResultsPageServices services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("surveyResultsPage"));
    // The fallback opens the question through the router found from the page; without a router the
    // tap does nothing. After this, openQuestion can be called without a check.
    if (!m_services.openQuestion) {
        m_services.openQuestion = [](QWidget* from, const QString& shortUid, const QString& questionId) {
            if (auto* router = router::Router::of(from))
                router->pushNamed(QStringLiteral("questionDetails"), {{QStringLiteral("shortTemplateUid"), shortUid},
                                                                      {QStringLiteral("questionId"), questionId}});
        };
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // render() selects the views by index, so the order in which they are added matters: 0
    // loading, 1 error, 2 no surveys, 3 data.
    m_stack = new QStackedWidget;
    outer->addWidget(m_stack);

    // Loading.
    auto* loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(40), 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    // Error.
    auto* error = new QWidget;
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    errorLayout->addWidget(new icons::IconView(QStringLiteral("error_outline"), 48, colours().error), 0,
                           Qt::AlignHCenter);
    m_errorMessage = plainLabel(QString(), QStringLiteral("font-size: 16px;"));
    m_errorMessage->setObjectName(QStringLiteral("errorMessage"));
    m_errorMessage->setAlignment(Qt::AlignHCenter);
    errorLayout->addWidget(m_errorMessage);
    auto* retryLine = new QHBoxLayout;
    retryLine->addStretch();
    m_retrySpinner = new Spinner(18);
    m_retrySpinner->hide();
    retryLine->addWidget(m_retrySpinner);
    m_retry =
        new QPushButton(icons::icon(QStringLiteral("refresh"), colours().primary), QStringLiteral("Spróbuj ponownie"));
    m_retry->setObjectName(QStringLiteral("retry"));
    connect(m_retry, &QPushButton::clicked, this, &SurveyResultsPage::retry);
    retryLine->addWidget(m_retry);
    retryLine->addStretch();
    errorLayout->addLayout(retryLine);
    errorLayout->addStretch();
    m_stack->addWidget(error);

    // No surveys.
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(new icons::IconView(QStringLiteral("assignment"), 48, colours().onSurfaceVariant), 0,
                           Qt::AlignHCenter);
    auto* none = plainLabel(QStringLiteral("Nie masz jeszcze żadnych ankiet"), QStringLiteral("font-size: 16px;"));
    none->setObjectName(QStringLiteral("noSurveys"));
    none->setAlignment(Qt::AlignHCenter);
    emptyLayout->addWidget(none);
    emptyLayout->addStretch();
    m_stack->addWidget(empty);

    // Data.
    m_dataPage = new QWidget;
    auto* dataLayout = new QVBoxLayout(m_dataPage);
    dataLayout->setContentsMargins(32, 28, 32, 0);
    dataLayout->setSpacing(0);
    auto* header = new QWidget;
    header->setMaximumWidth(730);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    headerLayout->addWidget(
        plainLabel(QStringLiteral("Wyniki ankiet"),
                   QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(colours().primary.name())));
    m_title = plainLabel(QStringLiteral("Podsumowanie"));
    m_title->setObjectName(QStringLiteral("pageTitle"));
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(plainLabel(
        QStringLiteral("Przeglądaj wyniki, zmieniaj zakres czasu i przechodź do analizy poszczególnych pytań."),
        mutedStyle(15)));
    dataLayout->addWidget(header);
    dataLayout->addSpacing(28);

    // Overview card.
    m_overview = card(QStringLiteral("overviewCard"));
    auto* overview = new QVBoxLayout(m_overview);
    overview->setContentsMargins(20, 20, 20, 20);
    overview->setSpacing(10);
    auto* captionLine = new QHBoxLayout;
    captionLine->addWidget(new icons::IconView(QStringLiteral("bar_chart"), 22, colours().primary));
    m_overviewCaption = plainLabel(
        QString(),
        QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(colours().onSurfaceVariant.name()), false);
    captionLine->addWidget(m_overviewCaption, 1);
    overview->addLayout(captionLine);
    m_overviewName = markup(QString(), 22, 700, 2);
    m_overviewName->setObjectName(QStringLiteral("surveyName"));
    overview->addWidget(m_overviewName);
    auto tile = [](const QString& title, QWidget* value) {
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("metricTile"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setMinimumHeight(72);
        box->setStyleSheet(QStringLiteral("#metricTile { background: %1; border-radius: 12px; }")
                               .arg(colours().surfaceContainerLow.name()));
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(14, 10, 14, 10);
        column->addWidget(plainLabel(title, mutedStyle(12)));
        column->addWidget(value, 0, Qt::AlignLeft);
        return box;
    };
    m_fillCount = plainLabel(QString(), QStringLiteral("font-size: 22px; font-weight: 700;"), false);
    m_fillCount->setObjectName(QStringLiteral("fillCount"));
    m_periodLabel = plainLabel(QString(), QStringLiteral("font-size: 16px; font-weight: 700;"));
    m_periodLabel->setObjectName(QStringLiteral("appliedPeriod"));
    m_badge = plainLabel(QString(), {}, false);
    m_badge->setObjectName(QStringLiteral("statusBadge"));
    m_tiles = new TileRow({tile(QStringLiteral("Zeskanowane strony w okresie"), m_fillCount),
                           tile(QStringLiteral("Aktywny zakres"), m_periodLabel),
                           tile(QStringLiteral("Status ankiety"), m_badge)});
    overview->addWidget(m_tiles);

    // The callback fetches the holder again and connects to it, then renders, so the page follows
    // the one now in use. The connection for the first holder is made at the end of the
    // constructor, when the widgets that render() fills exist.
    m_results = m_container.watch(surveyResultsProvider, this, [this] {
        connect(m_results.get().get(), &di::AsyncStateHolder::changed, this, &SurveyResultsPage::render);
        render();
    });
    m_period = m_container.watch(summaryPeriodProvider);
    m_scanDates = m_container.watch(scanDatesProvider);

    SettingsPanelServices panelServices = m_services.panel;
    if (!panelServices.scanDates) {
        // Looks the dates up at the time of the call, so the panel sees them once they have
        // arrived; null means they are not loaded yet. A source passed in through the services
        // takes precedence.
        panelServices.scanDates = [this]() -> const QList<ScanDate>* {
            auto dates = m_scanDates.get();
            return dates ? dates->state().lastValue() : nullptr;
        };
    }
    m_panel = new SummarySettingsPanel(m_period.get(), panelServices);
    connect(m_panel, &SummarySettingsPanel::surveyChosen, this,
            [this](const SurveyItem& survey) { m_results.get()->selectSurvey(survey); });
    // The period bounds depend on the scan dates, which can arrive after the panel was built.
    connect(m_scanDates.get().get(), &di::AsyncStateHolder::changed, m_panel, &SummarySettingsPanel::refreshBounds);

    auto* listCard = card(QStringLiteral("questionCard"));
    auto* listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_list = new QuestionResultsList(m_container);
    listLayout->addWidget(m_list);
    // The tap carries only the question, so the survey is taken from the current state, with the
    // same fallback to the first survey as in showData(). Without surveys there is nothing to
    // open.
    connect(m_list, &QuestionResultsList::questionTapped, this, [this](const QuestionItem& question) {
        const auto* state = m_results.get()->state().lastValue();
        if (state == nullptr || state->surveys.isEmpty())
            return;
        const SurveyItem survey = state->selectedSurvey.value_or(state->surveys.first());
        m_services.openQuestion(this, survey.shortUid, question.id);
    });

    // Body: a scrolling left column and the panel's own column, or one column below 980.
    m_body = new QBoxLayout(QBoxLayout::LeftToRight);
    m_body->setSpacing(20);
    m_leftScroll = new QScrollArea;
    m_leftScroll->setWidgetResizable(true);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    auto* left = new QWidget;
    m_leftColumn = new QVBoxLayout(left);
    m_leftColumn->setContentsMargins(0, 0, 0, 24);
    m_leftColumn->setSpacing(18);
    m_leftColumn->addWidget(m_overview);
    m_leftColumn->addWidget(listCard);
    m_leftColumn->addStretch();
    m_leftScroll->setWidget(left);
    m_body->addWidget(m_leftScroll, 1);
    m_rightScroll = new QScrollArea;
    m_rightScroll->setWidgetResizable(true);
    m_rightScroll->setFrameShape(QFrame::NoFrame);
    m_rightScroll->setFixedWidth(330);
    m_rightScroll->setWidget(m_panel);
    m_body->addWidget(m_rightScroll);
    dataLayout->addLayout(m_body, 1);
    m_stack->addWidget(m_dataPage);
    // Matches the layout just built, with the panel in the right column. relayout() acts only on a
    // change, so a wrong value here would leave the panel in the wrong place.
    m_twoColumn = true;

    // The animation runs evenly from 0 to 1, and the handler applies a separate curve to the
    // opacity and to the offset. The page starts 2.5 percent of its height lower: at a height of
    // 800 the top margin goes from 48 to 28.
    m_entry.setDuration(420);
    m_entry.setStartValue(0.0);
    m_entry.setEndValue(1.0);
    connect(&m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_dataPage->graphicsEffect()))
            effect->setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t));
        const double offset =
            0.025 * m_dataPage->height() * (1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        m_dataPage->layout()->setContentsMargins(32, 28 + int(offset), 32, 0);
    });
    connect(&m_entry, &QVariantAnimation::finished, this, [this] {
        // Removing the effect also deletes it, and the page is painted directly again instead of
        // through an offscreen image. The margins are set once more so that they end at their
        // resting values.
        m_dataPage->setGraphicsEffect(nullptr);
        m_dataPage->layout()->setContentsMargins(32, 28, 32, 0);
    });

    connect(m_results.get().get(), &di::AsyncStateHolder::changed, this, &SurveyResultsPage::render);
    connect(m_period.get().get(), &SummaryPeriodNotifier::changed, this, &SurveyResultsPage::render);
    // Shows the state that is already there, since the connections above report later changes
    // only.
    render();
    relayout(width());
}

// The flag is set before the notifier is asked, so a render() caused by that call already knows
// about the retry and keeps the error view in place. render() restores the button once the state
// is no longer loading.
void SurveyResultsPage::retry()
{
    m_retrying = true;
    m_retry->setEnabled(false);
    m_retry->setIcon(QIcon());
    m_retrySpinner->show();
    m_results.get()->retry();
}

// Chooses the view from the state, with data ranking first: while a last value exists, a reload or
// a failure leaves the results on screen. The error view therefore appears only when there is
// nothing to show.
void SurveyResultsPage::render()
{
    const auto& state = m_results.get()->state();
    // Done ahead of the choice of view, so the button is usable again whether the retry brought
    // data, an empty list or another error.
    if (!state.isLoading() && m_retrying) {
        m_retrying = false;
        m_retry->setEnabled(true);
        m_retry->setIcon(icons::icon(QStringLiteral("refresh"), colours().primary));
        m_retrySpinner->hide();
    }
    if (const SurveyResultsState* shown = state.lastValue()) {
        if (shown->surveys.isEmpty()) {
            m_view = View::empty;
            m_stack->setCurrentIndex(2);
            return;
        }
        // Read before m_view is overwritten, as it tells an arrival at the data view from a plain
        // update of it.
        const bool first = m_view != View::data;
        m_view = View::data;
        m_stack->setCurrentIndex(3);
        showData(*shown);
        // The entry plays at most once in the life of the page. m_entered is also set below when
        // the animation is switched off, so returning to the data view later does not start it.
        if (first && !m_entered && m_animateEntry) {
            m_entered = true;
            auto* effect = new QGraphicsOpacityEffect(m_dataPage);
            effect->setOpacity(0.0);
            m_dataPage->setGraphicsEffect(effect);
            m_entry.start();
        }
        m_entered = true;
        return;
    }
    if (state.hasError()) {
        m_view = View::error;
        m_errorMessage->setText(messageOf(state.error()));
        m_stack->setCurrentIndex(1);
        return;
    }
    // Loading; a retry keeps the error view with its busy button.
    if (m_retrying && m_view == View::error)
        return;
    m_view = View::loading;
    m_stack->setCurrentIndex(0);
}

// Fills the card, the panel and the list from one survey: the selected one, or the first if none
// is selected. The first() call needs a non-empty list, which render() has checked. This also runs
// on a period change, to refresh the period label.
void SurveyResultsPage::showData(const SurveyResultsState& state)
{
    const SurveyItem survey = state.selectedSurvey.value_or(state.surveys.first());
    m_overviewCaption->setText(survey.shortUid.toUpper());
    m_overviewName->setText(survey.name);
    m_fillCount->setText(QString::number(survey.fillCount));
    m_periodLabel->setText(m_period.get()->state().label());
    styleStatusBadge(m_badge, survey.isActive);
    m_panel->setSurveys(state.surveys, survey);
    m_list->setSurvey(survey, state.questions);
}

void SurveyResultsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(event->size().width());
}

// Called from the constructor and on every resize. The same panel is moved between the columns
// rather than built anew, so dates edited but not yet applied survive a change of layout.
void SurveyResultsPage::relayout(int width)
{
    // Goes by the width of the whole window, not of the page, so it is worked out even when the
    // columns stay as they are.
    const int titleSize = window()->width() >= 1100 ? 36 : 30;
    m_title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(titleSize));
    // The body's width is the page's less its side margins.
    const bool two = width - 64 >= 980;
    if (two == m_twoColumn)
        return;
    m_twoColumn = two;
    if (two) {
        m_leftColumn->removeWidget(m_panel);
        m_rightScroll->setWidget(m_panel);
        m_rightScroll->show();
    } else {
        // takeWidget() makes the scroll area give up the panel, which then goes to index 1,
        // between the overview and the question card. The emptied scroll area is hidden, or its
        // fixed 330 would still take up room.
        m_rightScroll->takeWidget();
        m_leftColumn->insertWidget(1, m_panel);
        m_rightScroll->hide();
    }
}

} // namespace veskar::results
