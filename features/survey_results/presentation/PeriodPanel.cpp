/*
 * A date range picker built around PeriodPanelModel, which holds the choice and its rules without
 * touching a widget. The signals of the calendar, fields and presets change the model, after which
 * TimePeriodPanel redraws its widgets from it through fillFields or refresh. A preset and a
 * hand-made range exclude each other: an empty preset means the range given by the two date texts.
 * TimePeriodSelector opens the panel in an OverlayLayer, brings every way of closing it together
 * in finish, and reports a result when it differs from the period it holds.
 */
#include "features/survey_results/presentation/PeriodPanel.h"

#include "features/survey_results/presentation/OverlayLayer.h"
#include "features/survey_results/presentation/ResultsKit.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

const QString kBadDate = QStringLiteral("Podaj poprawną datę: dd.mm.rrrr");

// Months are held as their first day, so they compare as dates and addMonths has no day to
// shorten.
QDate firstOfMonth(const QDate& date)
{
    return QDate(date.year(), date.month(), 1);
}

// Shared by all calendars of the process and read whenever a cell gets its day. Turning it off
// leaves a fade that is already running to finish.
bool animationsOn = true;

} // namespace

// The format has to match the one parse reads, since apply turns these texts back into dates. A
// missing date becomes an empty text, which parse rejects.
QString periodDateText(const std::optional<QDate>& date)
{
    return date ? date->toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// ---- rules ------------------------------------------------------------------------------------

PeriodPanelModel::PeriodPanelModel(const TimePeriod& current, const QDate& today, PeriodCounts periodCounts)
    : counts(std::move(periodCounts))
{
    start = current.dateStart();
    end = current.dateEnd();
    // The period's own year comes first, then the year its range starts in, then today's. Without
    // a start the calendar opens on January: with today at 15 May 2024, that is January 2024.
    year = current.year ? *current.year : (start ? start->year() : today.year());
    month = QDate(year, start ? start->month() : 1, 1);
    // A set rangeStart marks a hand-made range; the preset then stays empty, which puts the model
    // in custom mode.
    if (!current.rangeStart)
        preset = current;
    startText = periodDateText(start);
    endText = periodDateText(end);
}

// The years begin at 2000 or earlier, reaching back to the shown year and the oldest counted one:
// an entry for 1998 gives 1998. Entries without a year fall back to the current minimum and change
// nothing.
int PeriodPanelModel::firstYear() const
{
    int first = std::min(2000, year);
    if (counts.list) {
        for (const TimePeriodWithCount& entry : *counts.list)
            first = std::min(first, entry.period.year.value_or(first));
    }
    return first;
}

int PeriodPanelModel::lastYear() const
{
    // The end's year counts as well, because year follows the start: a range from 2099 to 2103
    // lists years up to 2103.
    int last = std::max({2100, year, end ? end->year() : year});
    if (counts.list) {
        for (const TimePeriodWithCount& entry : *counts.list)
            last = std::max(last, entry.period.year.value_or(last));
    }
    return last;
}

// Newest first and without gaps, so the first year and the length describe the whole list; refresh
// relies on that to notice a change. The list has at least the years 2000 to 2100.
QList<int> PeriodPanelModel::years() const
{
    QList<int> list;
    for (int y = lastYear(); y >= firstYear(); --y)
        list.append(y);
    return list;
}

// No value means the count is not known and hides the badge, while 0 is a real count and is shown.
// With 3 scans in the first quarter and 5 in the second, quarter 1 gives 3 and no quarter gives 8.
// Entries of other years, or without a year, are left out.
std::optional<int> PeriodPanelModel::scanCount(std::optional<int> quarter) const
{
    if (counts.loading || counts.failed || !counts.list)
        return std::nullopt;
    int sum = 0;
    for (const TimePeriodWithCount& entry : *counts.list) {
        if (entry.period.year == year && (!quarter || entry.period.quarter == quarter))
            sum += entry.count;
    }
    return sum;
}

// Three tests in turn: the pattern refuses half-typed text such as 1.2.2024, the date check
// refuses days such as 31.02.2024, and the year must lie between firstYear and lastYear, the span
// the year list and calendar offer.
std::optional<QDate> PeriodPanelModel::parse(const QString& text) const
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid() || date.year() < firstYear() || date.year() > lastYear())
        return std::nullopt;
    return date;
}

// Replaces the whole choice, including a half-picked range and any errors on show. The shown year
// is left alone, as callers pass a period of that year or the one for all periods. A period
// without a start leaves the calendar on its month.
void PeriodPanelModel::selectPreset(const TimePeriod& period)
{
    preset = period;
    awaitingEnd = false;
    showErrors = false;
    start = period.dateStart();
    end = period.dateEnd();
    if (start)
        month = firstOfMonth(*start);
    // The texts follow the preset so that chooseCustom can go on from the same dates.
    startText = periodDateText(start);
    endText = periodDateText(end);
}

// A quarter or whole-year preset moves with the year: the second quarter of 2023 becomes that of
// 2024. For a custom range or all periods just the calendar moves and the chosen dates stay.
void PeriodPanelModel::changeYear(int newYear)
{
    year = newYear;
    // Keeps the month number and swaps the year. If a preset is moved below, selectPreset then
    // replaces this with the month the new period starts in.
    month = QDate(newYear, month.month(), 1);
    if (preset && !preset->isAll())
        selectPreset(preset->quarter ? TimePeriod::ofQuarter(newYear, *preset->quarter) : TimePeriod::ofYear(newYear));
}

// The first tap sets the start and waits for the end; the second completes the range in either
// order, so 10 then 4 gives 4 to 10, and the same day twice gives a one-day range. A third tap
// starts over. The calendar's month is not touched, so the view does not jump between taps.
void PeriodPanelModel::selectDay(const QDate& day)
{
    preset.reset();
    showErrors = false;
    if (awaitingEnd && start) {
        if (day < *start) {
            // The old start has to be saved as the end before it is overwritten.
            end = start;
            start = day;
        } else {
            end = day;
        }
        awaitingEnd = false;
    } else {
        start = day;
        // The empty end also empties its text, so apply refuses the range until a second day is
        // tapped or typed.
        end.reset();
        awaitingEnd = true;
    }
    // Both branches leave a start set, so it can be read here without a check.
    year = start->year();
    startText = periodDateText(start);
    endText = periodDateText(end);
}

// The raw texts are kept as typed, because the errors and apply judge those. A text that does not
// parse leaves its date empty, and the calendar drops that endpoint meanwhile. showErrors is left
// as it is: messages wait for the first failed apply, then follow each keystroke.
void PeriodPanelModel::editDates(const QString& startField, const QString& endField)
{
    preset.reset();
    awaitingEnd = false;
    startText = startField;
    endText = endField;
    start = parse(startField);
    end = parse(endField);
    // The calendar follows the start alone; typing an end date does not move it.
    if (start) {
        year = start->year();
        month = firstOfMonth(*start);
    }
}

void PeriodPanelModel::chooseCustom()
{
    // Dates and texts stay as the preset left them, so applying at once gives the same days as a
    // custom range.
    preset.reset();
}

QString PeriodPanelModel::startError() const
{
    // An empty string means no error. A preset has nothing to check, and before apply has been
    // tried the fields stay quiet.
    if (preset || !showErrors)
        return {};
    return parse(startText) ? QString() : kBadDate;
}

QString PeriodPanelModel::endError() const
{
    if (preset || !showErrors)
        return {};
    const auto last = parse(endText);
    if (!last)
        return kBadDate;
    // The order is judged when both texts parse; an unreadable start is reported by its own field.
    // Equal dates pass as a one-day range.
    const auto first = parse(startText);
    if (first && *last < *first)
        return QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa.");
    return {};
}

std::optional<TimePeriod> PeriodPanelModel::apply()
{
    if (preset)
        return preset;
    // Has to come before the two checks, which report nothing while it is false.
    showErrors = true;
    if (!startError().isEmpty() || !endError().isEmpty())
        return std::nullopt;
    // Empty errors mean both texts parsed, so the results can be dereferenced. Both dates are
    // passed as midnight at the start of their day, in local time.
    return TimePeriod::range(QDateTime(*parse(startText), QTime(0, 0)), QDateTime(*parse(endText), QTime(0, 0)));
}

QString PeriodPanelModel::summaryTitle() const
{
    return preset ? preset->displayName() : QStringLiteral("Własny zakres");
}

QString PeriodPanelModel::summaryDates() const
{
    // With one end missing its side of the dash stays blank, as after the first tap in the
    // calendar.
    if (!start && !end)
        return {};
    return periodDateText(start) + QStringLiteral(" – ") + periodDateText(end);
}

QString PeriodPanelModel::hint() const
{
    return awaitingEnd ? QStringLiteral("Teraz wybierz datę końcową.")
                       : QStringLiteral("Wybierz początek i koniec zakresu w kalendarzu.");
}

// Loading is tested before failure, so a retry under way hides the old failure. The scan check
// covers all listed periods and not just the shown year; a missing list reads like one without
// scans.
QString PeriodPanelModel::statusText() const
{
    if (counts.loading)
        return QStringLiteral("Wczytywanie liczby skanów…");
    if (counts.failed)
        return QStringLiteral("Nie udało się pobrać liczby skanów. Możesz nadal wybrać daty.");
    bool any = false;
    if (counts.list) {
        for (const TimePeriodWithCount& entry : *counts.list)
            any = any || entry.count > 0;
    }
    return any ? QStringLiteral("Skany we wszystkich ankietach") : QStringLiteral("Brak skanów w dostępnych okresach.");
}

// Lines up the right edges and leaves 8 pixels below the anchor, within 740 by 590. For an anchor
// at (600, 50) sized 200 by 38, in 1000 by 700 with 740 by 500 wanted, the left is 800 - 740 = 60
// and the top 50 + 38 + 8 = 96. With the anchor at y 300 the top would be 346 and is held at 700 -
// 500 - 12 = 188, over the anchor.
QRect periodPanelPlacement(const QRect& anchor, const QSize& available, const QSize& wanted)
{
    const int width = std::min({wanted.width(), std::max(available.width() - 24, 0), 740});
    const int height = std::min({wanted.height(), std::max(available.height() - 24, 0), 590});
    // The margin shrinks to half the space when less than 24 pixels are available.
    const int marginX = std::min(12, available.width() / 2);
    const int marginY = std::min(12, available.height() / 2);
    // std::clamp requires an upper bound not below the lower one, which the inner max ensures.
    const int left = std::clamp(anchor.x() + anchor.width() - width, marginX,
                                std::max(marginX, available.width() - width - marginX));
    const int top =
        std::clamp(anchor.y() + anchor.height() + 8, marginY, std::max(marginY, available.height() - height - marginY));
    return QRect(left, top, width, height);
}

// ---- range calendar ---------------------------------------------------------------------------

namespace {

/// One day of the range calendar: its number on a background that marks an endpoint or the inside of
/// the range.
class DayCell : public QAbstractButton
{
public:
    enum class Kind { plain, inside, endpoint };

    explicit DayCell(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setFixedHeight(32);
        setMinimumWidth(32);
        // A click flips the checked mark by itself; the refresh that follows a tap in the panel
        // sets it again from the range.
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Hidden cells keep their space, so the blanks before the 1st hold the columns in place
        // and the calendar has the same height in every month.
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(200);
        // The animation drives the background alone; the text colour and the shape switch at once
        // with the kind.
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_background = value.value<QColor>();
            update();
        });
    }

    void setDay(const QDate& day, Kind kind, bool selectable)
    {
        // Compared before m_day is overwritten. A colour change fades when the same date gets
        // another mark, but not when the cell takes on another date as the month changes.
        const bool sameDay = day == m_day;
        m_day = day;
        m_kind = kind;
        setText(QString::number(day.day()));
        // The name doubles as the cell's date: the click handler and dayButton read it back, so
        // its prefix and format must stay in step with them.
        setObjectName(QStringLiteral("period-day-") + day.toString(QStringLiteral("yyyy-MM-dd")));
        setAccessibleName(QLocale(QLocale::Polish).toString(day, QStringLiteral("d MMMM yyyy")));
        setChecked(kind != Kind::plain);
        setEnabled(selectable);
        const QColor target = kind == Kind::endpoint ? colours().primary
                              : kind == Kind::inside ? colours().primaryContainer
                                                     : QColor(Qt::transparent);
        // A fade still running would write its own colours over the new one.
        m_fade->stop();
        if (sameDay && animationsOn && isVisible() && target != m_background) {
            // Qt's transparent colour is black with zero alpha, so fading in from it would pass
            // through dark shades. Starting from the target colour at zero alpha changes the
            // opacity alone.
            m_fade->setStartValue(m_background.alpha() == 0 ? QColor(target.red(), target.green(), target.blue(), 0)
                                                            : m_background);
            m_fade->setEndValue(target);
            m_fade->start();
        } else {
            m_background = target;
        }
        update();
    }

    QSize sizeHint() const override { return {36, 32}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_background.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_background);
            // Endpoints are rounded boxes inset by one pixel, while inside days fill their whole
            // cell. As the grid has no spacing, these join into an unbroken strip.
            if (m_kind == Kind::endpoint)
                painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
            else
                painter.drawRect(rect());
        }
        QColor text = m_kind == Kind::endpoint ? colours().onPrimary
                      : m_kind == Kind::inside ? colours().onPrimaryContainer
                                               : colours().onSurface;
        if (!isEnabled())
            text.setAlphaF(0.3);
        painter.setPen(text);
        painter.drawText(rect(), Qt::AlignCenter, this->text());
    }

private:
    QDate m_day;
    Kind m_kind = Kind::plain;
    QColor m_background = Qt::transparent;
    QVariantAnimation* m_fade = nullptr;
};

// The button has no parent until the layout it is added to gives it one.
QToolButton* chevron(const QString& icon, const QString& name)
{
    auto* button = new QToolButton;
    button->setIcon(icons::icon(icon, colours().onSurface));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    return button;
}

} // namespace

void PeriodRangeCalendar::setAnimationsEnabled(bool enabled)
{
    animationsOn = enabled;
}

PeriodRangeCalendar::PeriodRangeCalendar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("periodRangeCalendar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* nav = new QHBoxLayout;
    m_previous = chevron(QStringLiteral("chevron_left"), QStringLiteral("Poprzedni miesiąc"));
    m_previous->setObjectName(QStringLiteral("period-previous-month"));
    m_next = chevron(QStringLiteral("chevron_right"), QStringLiteral("Następny miesiąc"));
    m_next->setObjectName(QStringLiteral("period-next-month"));
    nav->addWidget(m_previous);
    nav->addStretch();
    nav->addWidget(m_next);
    layout->addLayout(nav);
    auto* months = new QHBoxLayout;
    months->setSpacing(16);
    // Both months are built at once; the second is shown or hidden by width and never rebuilt.
    for (MonthView& view : m_months) {
        view = buildMonth();
        months->addWidget(view.box, 1, Qt::AlignTop);
    }
    layout->addLayout(months);
    // The calendar does not turn its own page. It reports the wanted month and waits for
    // setInputs, so the owner's month stays the one that counts.
    connect(m_previous, &QToolButton::clicked, this, [this] { emit monthChanged(m_month.addMonths(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { emit monthChanged(m_month.addMonths(1)); });
    m_months[1].box->hide();
    const QDate today = QDate::currentDate();
    // Gives the cells dates before an owner calls setInputs. It must follow the building of the
    // months and arrows, which refresh writes to.
    setInputs(firstOfMonth(today), std::nullopt, std::nullopt, QDate(2000, 1, 1), QDate(2100, 12, 31));
}

PeriodRangeCalendar::MonthView PeriodRangeCalendar::buildMonth()
{
    MonthView view;
    view.box = new QWidget;
    auto* column = new QVBoxLayout(view.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    view.title = plainLabel({}, QStringLiteral("font-weight: 600;"), false);
    view.title->setAlignment(Qt::AlignHCenter);
    column->addWidget(view.title);
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    const QStringList weekdays{QStringLiteral("Pn"), QStringLiteral("Wt"), QStringLiteral("Śr"), QStringLiteral("Cz"),
                               QStringLiteral("Pt"), QStringLiteral("So"), QStringLiteral("Nd")};
    for (int c = 0; c < 7; ++c) {
        auto* name =
            plainLabel(weekdays[c],
                       QStringLiteral("color: %1; font-size: 12px;").arg(colours().onSurfaceVariant.name()), false);
        name->setAlignment(Qt::AlignCenter);
        grid->addWidget(name, 0, c);
    }
    // Six rows are needed: a month of 31 days that starts on a Sunday has 6 blanks before it and
    // fills 37 cells, two more than five rows hold. The cells are appended row by row, the order
    // refresh counts in.
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            auto* cell = new DayCell;
            connect(cell, &QAbstractButton::clicked, this, [this, cell] {
                // A cell stands for different dates as months change, so the date is read at the
                // click, from the name behind the 11 characters of its prefix.
                emit dayTapped(QDate::fromString(cell->objectName().mid(11), QStringLiteral("yyyy-MM-dd")));
            });
            grid->addWidget(cell, r + 1, c);
            view.cells.append(cell);
        }
    }
    column->addLayout(grid);
    return view;
}

// Takes over the whole display state in one step and redraws once. Any day of the month will do
// for month, and an unset start or end draws no endpoint.
void PeriodRangeCalendar::setInputs(const QDate& month, const std::optional<QDate>& start,
                                    const std::optional<QDate>& end, const QDate& first, const QDate& last)
{
    m_month = firstOfMonth(month);
    m_start = start;
    m_end = end;
    m_first = first;
    m_last = last;
    refresh();
}

QAbstractButton* PeriodRangeCalendar::dayButton(const QDate& day) const
{
    for (int i = 0; i < shownMonths(); ++i) {
        for (QAbstractButton* cell : m_months[i].cells) {
            // The visibility test matters because a hidden cell keeps the name of a day it showed
            // earlier. It also means that nothing is found while the calendar itself is not on
            // screen.
            if (cell->isVisible() && cell->objectName() == QStringLiteral("period-day-") + day.toString(Qt::ISODate))
                return cell;
        }
    }
    return nullptr;
}

void PeriodRangeCalendar::refresh()
{
    // Whole months are compared, so a month that is partly within the limits can still be reached.
    // The check concerns the left month; with two shown, the right one may lie past the limit with
    // its days disabled.
    m_previous->setEnabled(m_month.addMonths(-1) >= firstOfMonth(m_first));
    m_next->setEnabled(m_month.addMonths(1) <= firstOfMonth(m_last));
    const QLocale polish(QLocale::Polish);
    // The second month is filled even while hidden, so resizeEvent has nothing to do but show it.
    for (int i = 0; i < 2; ++i) {
        const QDate month = m_month.addMonths(i);
        MonthView& view = m_months[i];
        view.title->setText(polish.standaloneMonthName(month.month(), QLocale::LongFormat) + QLatin1Char(' ')
                            + QString::number(month.year()));
        const int weekday = month.dayOfWeek();
        for (int index = 0; index < view.cells.size(); ++index) {
            auto* cell = static_cast<DayCell*>(view.cells[index]);
            // For a month starting on a Wednesday the weekday is 3: index 0 gives -1, index 1
            // gives 0 and index 2 gives 1, so two blanks come before the 1st.
            const int number = index + 2 - weekday; // row r, column c: 7r + c + 2 − w
            if (number < 1 || number > month.daysInMonth()) {
                cell->hide();
                continue;
            }
            const QDate day(month.year(), month.month(), number);
            const bool endpoint = day == m_start || day == m_end;
            // The test includes both ends, so the endpoint kind has to win below. With one date
            // picked, no day counts as inside.
            const bool inside = m_start && m_end && *m_start <= day && day <= *m_end;
            cell->setDay(day,
                         endpoint ? DayCell::Kind::endpoint : (inside ? DayCell::Kind::inside : DayCell::Kind::plain),
                         day >= m_first && day <= m_last);
            cell->show();
        }
    }
}

void PeriodRangeCalendar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool two = event->size().width() >= 430;
    // The box is touched just when the width crosses 430, not on every resize step.
    if (two != m_twoMonths) {
        m_twoMonths = two;
        m_months[1].box->setVisible(two);
    }
}

// ---- panel ------------------------------------------------------------------------------------

namespace {

QWidget* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colours().outlineVariant.name()));
    return line;
}

QString errorStyle()
{
    return QStringLiteral("color: %1; font-size: 12px;").arg(colours().error.name());
}

const QStringList kQuarterNames{QStringLiteral("I kwartał"), QStringLiteral("II kwartał"),
                                QStringLiteral("III kwartał"), QStringLiteral("IV kwartał")};

} // namespace

TimePeriodPanel::TimePeriodPanel(const TimePeriod& current, PeriodCounts counts, const QDate& today, QWidget* parent)
    : QWidget(parent)
    , m_model(current, today, std::move(counts))
{
    setObjectName(QStringLiteral("timePeriodPanel"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    m_body = new QBoxLayout(QBoxLayout::LeftToRight);
    m_body->setSpacing(16);
    root->addLayout(m_body);

    // Sidebar: year, presets, status.
    m_sidebar = new QWidget;
    m_sidebar->setObjectName(QStringLiteral("periodSidebar"));
    auto* side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(4);
    auto* yearRow = new QHBoxLayout;
    m_previousYear = chevron(QStringLiteral("chevron_left"), QStringLiteral("Poprzedni rok"));
    m_nextYear = chevron(QStringLiteral("chevron_right"), QStringLiteral("Następny rok"));
    m_years = new QComboBox;
    m_years->setObjectName(QStringLiteral("period-year"));
    m_years->setMaxVisibleItems(12); // about 300 pixels of rows
    m_years->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    yearRow->addWidget(m_previousYear);
    yearRow->addWidget(m_years, 1);
    yearRow->addWidget(m_nextYear);
    side->addLayout(yearRow);
    // The handlers here share one pattern: change the model, then let fillFields write the texts
    // and redraw the rest.
    connect(m_previousYear, &QToolButton::clicked, this, [this] {
        m_model.changeYear(m_model.year - 1);
        fillFields();
    });
    connect(m_nextYear, &QToolButton::clicked, this, [this] {
        m_model.changeYear(m_model.year + 1);
        fillFields();
    });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so refresh
    // cannot set off another year change.
    connect(m_years, &QComboBox::activated, this, [this](int index) {
        m_model.changeYear(m_years->itemData(index).toInt());
        fillFields();
    });
    const QStringList subtitles{QStringLiteral("styczeń – marzec"), QStringLiteral("kwiecień – czerwiec"),
                                QStringLiteral("lipiec – wrzesień"), QStringLiteral("październik – grudzień")};
    for (int q = 1; q <= 4; ++q) {
        auto* button = presetButton(kQuarterNames[q - 1], subtitles[q - 1], true);
        // The quarter is fixed in the capture, but the year is read at the click, so the button
        // applies to the year shown then.
        connect(button, &QPushButton::clicked, this, [this, q] {
            m_model.selectPreset(TimePeriod::ofQuarter(m_model.year, q));
            fillFields();
        });
        m_quarters.append(button);
        side->addWidget(button);
    }
    m_wholeYear = presetButton(QStringLiteral("Cały rok"), {}, true);
    connect(m_wholeYear, &QPushButton::clicked, this, [this] {
        m_model.selectPreset(TimePeriod::ofYear(m_model.year));
        fillFields();
    });
    side->addWidget(m_wholeYear);
    side->addWidget(divider());
    m_custom = presetButton(QStringLiteral("Własny zakres"), {}, false);
    connect(m_custom, &QPushButton::clicked, this, [this] {
        m_model.chooseCustom();
        // The texts do not change here, so refresh is enough; the focus then invites typing a
        // start date.
        refresh();
        m_startField->setFocus(Qt::OtherFocusReason);
    });
    side->addWidget(m_custom);
    m_all = presetButton(QStringLiteral("Wszystkie okresy"), {}, false);
    connect(m_all, &QPushButton::clicked, this, [this] {
        m_model.selectPreset(TimePeriod::all());
        fillFields();
    });
    side->addWidget(m_all);
    auto* statusRow = new QHBoxLayout;
    m_status = plainLabel({}, QStringLiteral("color: %1; font-size: 12px;").arg(colours().onSurfaceVariant.name()));
    m_status->setObjectName(QStringLiteral("periodStatus"));
    m_retry = new QPushButton(QStringLiteral("Ponów"));
    m_retry->setObjectName(QStringLiteral("periodRetry"));
    m_retry->setFlat(true);
    // The panel loads nothing itself. Its owner fetches the counts and hands them back through
    // setCounts.
    connect(m_retry, &QPushButton::clicked, this, &TimePeriodPanel::retryRequested);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_retry, 0, Qt::AlignTop);
    side->addSpacing(6);
    side->addLayout(statusRow);
    side->addStretch();
    m_body->addWidget(m_sidebar);

    // Range area: fields, calendar, hint.
    auto* range = new QWidget;
    range->setObjectName(QStringLiteral("periodRange"));
    auto* rangeLayout = new QVBoxLayout(range);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->setSpacing(10);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(12);
    // The pointers are taken by reference so that each call fills in the members. The slots below
    // capture this alone, because the helper's locals are gone when they run.
    auto field = [&](const QString& title, const QString& name, QLineEdit*& edit, QLabel*& error) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(plainLabel(title, QStringLiteral("font-size: 12px; font-weight: 600;"), false));
        edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setPlaceholderText(QStringLiteral("dd.mm.rrrr"));
        edit->setAccessibleName(title);
        column->addWidget(edit);
        error = plainLabel({}, errorStyle());
        error->setObjectName(name + QStringLiteral("-error"));
        // Caps a wrapped message at three lines plus 4 pixels, so an error cannot push the
        // calendar far down.
        error->setMaximumHeight(error->fontMetrics().lineSpacing() * 3 + 4);
        error->hide();
        column->addWidget(error);
        column->addStretch();
        fields->addLayout(column, 1);
        // Unlike textChanged, textEdited is not sent for setText, so fillFields does not feed its
        // own texts back and drop the preset.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_model.editDates(m_startField->text(), m_endField->text());
            refresh();
        });
        connect(edit, &QLineEdit::returnPressed, this, &TimePeriodPanel::apply);
    };
    field(QStringLiteral("Data od"), QStringLiteral("period-start"), m_startField, m_startError);
    field(QStringLiteral("Data do"), QStringLiteral("period-end"), m_endField, m_endError);
    rangeLayout->addLayout(fields);
    m_calendar = new PeriodRangeCalendar;
    connect(m_calendar, &PeriodRangeCalendar::dayTapped, this, [this](const QDate& day) {
        m_model.selectDay(day);
        fillFields();
    });
    // Paging moves the view alone; the range, the preset and the shown year stay.
    connect(m_calendar, &PeriodRangeCalendar::monthChanged, this, [this](const QDate& month) {
        m_model.month = month;
        refresh();
    });
    rangeLayout->addWidget(m_calendar);
    m_hint = plainLabel({}, QStringLiteral("color: %1; font-size: 12px;").arg(colours().onSurfaceVariant.name()));
    m_hint->setObjectName(QStringLiteral("periodHint"));
    rangeLayout->addWidget(m_hint);
    rangeLayout->addStretch();
    m_body->addWidget(range, 1);

    root->addWidget(divider());
    m_footer = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* summary = new QVBoxLayout;
    summary->setSpacing(2);
    m_summaryTitle = plainLabel({}, QStringLiteral("font-weight: 700;"));
    m_summaryTitle->setObjectName(QStringLiteral("periodSummaryTitle"));
    m_summaryDates = plainLabel({}, QStringLiteral("color: %1;").arg(colours().onSurfaceVariant.name()));
    m_summaryDates->setObjectName(QStringLiteral("periodSummaryDates"));
    summary->addWidget(m_summaryTitle);
    summary->addWidget(m_summaryDates);
    m_footer->addLayout(summary, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"));
    cancel->setObjectName(QStringLiteral("periodCancel"));
    connect(cancel, &QPushButton::clicked, this, &TimePeriodPanel::cancelled);
    auto* applyButton = new QPushButton(QStringLiteral("Zastosuj"));
    applyButton->setObjectName(QStringLiteral("periodApply"));
    applyButton->setDefault(true);
    connect(applyButton, &QPushButton::clicked, this, &TimePeriodPanel::apply);
    actions->addWidget(cancel);
    actions->addWidget(applyButton);
    m_footer->addLayout(actions);
    root->addLayout(m_footer);

    // Sets the direction and m_stacked before the first resize event, which compares against that
    // flag. A width of 740 starts side by side.
    arrange(740);
    // Comes last because refresh reads or writes nearly every widget created above.
    fillFields();
}

// The texts are child labels in a layout on the button, which lets title, subtitle and count be
// styled apart. Their object names and the button's accessible name are what mark and showCount in
// refresh look up, so a change here needs one there.
QPushButton* TimePeriodPanel::presetButton(const QString& label, const QString& subtitle, bool counted)
{
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("period-preset-") + label);
    button->setCheckable(true);
    button->setAccessibleName(label);
    button->setMinimumHeight(36);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(10, 4, 10, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = plainLabel(label, {}, false);
    title->setObjectName(QStringLiteral("presetTitle"));
    // Mouse events over the title go to the button underneath.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    if (!subtitle.isEmpty()) {
        auto* sub = plainLabel(subtitle, {}, false);
        sub->setObjectName(QStringLiteral("presetSubtitle"));
        sub->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (counted) {
        auto* count = plainLabel({}, {}, false);
        count->setObjectName(QStringLiteral("period-count-") + label);
        count->setToolTip(QStringLiteral("Liczba skanów we wszystkich ankietach"));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(count);
    }
    return button;
}

void TimePeriodPanel::setCounts(PeriodCounts counts)
{
    m_model.counts = std::move(counts);
    // The fields are not rewritten, so counts that arrive while someone is typing leave the text
    // and cursor alone.
    refresh();
}

// For changes that give the model new dates. Typing goes through refresh instead, since rewriting
// a field under the user's hands would move the cursor.
void TimePeriodPanel::fillFields()
{
    m_filling = true;
    m_startField->setText(m_model.startText);
    m_endField->setText(m_model.endText);
    m_filling = false;
    refresh();
}

void TimePeriodPanel::apply()
{
    const std::optional<TimePeriod> period = m_model.apply();
    // Shows the errors of a refused range. It runs before the signal because a receiver may close
    // the panel.
    refresh();
    if (period)
        emit applied(*period);
}

void TimePeriodPanel::refresh()
{
    const PeriodPanelModel& m = m_model;
    // Years.
    const QList<int> years = m.years();
    // The years run down without gaps, so the count and the first year are enough to tell whether
    // the list changed. The first call finds an empty box and fills it.
    if (m_years->count() != years.size() || m_years->itemData(0).toInt() != years.first()) {
        const QSignalBlocker block(m_years);
        m_years->clear();
        for (int y : years)
            m_years->addItem(QString::number(y), y);
    }
    {
        const QSignalBlocker block(m_years);
        // The shown year is always found, as firstYear and lastYear both take it into account.
        m_years->setCurrentIndex(m_years->findData(m.year));
    }
    m_previousYear->setEnabled(m.year > m.firstYear());
    m_nextYear->setEnabled(m.year < m.lastYear());

    // Presets.
    auto mark = [](QPushButton* button, bool selected) {
        // Undoes the flip a click makes on a checkable button, so clicking the selected preset
        // again leaves it selected.
        button->setChecked(selected);
        const QColor text = selected ? colours().primary : colours().onSurface;
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; text-align: left; }")
                .arg(selected ? colours().primaryContainer.name() : QStringLiteral("transparent")));
        for (QLabel* label : button->findChildren<QLabel*>()) {
            const bool title = label->objectName() == QStringLiteral("presetTitle");
            // The condition groups as title or selected: in a selected button all labels take the
            // primary colour, otherwise the subtitle and count are muted.
            label->setStyleSheet(QStringLiteral("color: %1; %2")
                                     .arg(title || selected ? text.name() : colours().onSurfaceVariant.name(),
                                          title ? QStringLiteral("font-weight: 600;")
                                                : QStringLiteral("font-size: 12px;")));
        }
    };
    auto showCount = [](QPushButton* button, std::optional<int> count) {
        // Buttons made without a count have no such label and are skipped. An unknown count hides
        // the label, whereas 0 stays visible.
        if (auto* label = button->findChild<QLabel*>(QStringLiteral("period-count-") + button->accessibleName())) {
            label->setText(count ? QString::number(*count) : QString());
            label->setVisible(count.has_value());
        }
    };
    for (int q = 1; q <= 4; ++q) {
        // The year needs no check, because changeYear moves a preset along with the shown year and
        // day picks or typed dates clear it.
        mark(m_quarters[q - 1], m.preset && m.preset->quarter == q);
        showCount(m_quarters[q - 1], m.scanCount(q));
    }
    mark(m_wholeYear, m.preset && m.preset->year && !m.preset->quarter);
    showCount(m_wholeYear, m.scanCount(std::nullopt));
    mark(m_custom, !m.preset);
    mark(m_all, m.preset && m.preset->isAll());
    m_status->setText(m.statusText());
    // Hidden while loading, so a retry is not offered twice.
    m_retry->setVisible(m.counts.failed && !m.counts.loading);

    // Fields, calendar, hint, summary.
    const QString startError = m.startError();
    const QString endError = m.endError();
    m_startError->setText(startError);
    m_startError->setVisible(!startError.isEmpty());
    m_endError->setText(endError);
    m_endError->setVisible(!endError.isEmpty());
    // The calendar gets the same span of whole years that parse accepts, so a day that can be
    // tapped can also be typed.
    m_calendar->setInputs(m.month, m.start, m.end, QDate(m.firstYear(), 1, 1), QDate(m.lastYear(), 12, 31));
    m_hint->setText(m.hint());
    m_summaryTitle->setText(m.summaryTitle());
    m_summaryDates->setText(m.summaryDates());
    m_summaryDates->setVisible(!m.summaryDates().isEmpty());
}

void TimePeriodPanel::arrange(int width)
{
    const bool stacked = width < 520;
    m_stacked = stacked;
    m_body->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_footer->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // setFixedWidth sets the minimum and the maximum, so stacking has to lift both before the
    // sidebar can take the full width.
    if (stacked) {
        m_sidebar->setMinimumWidth(0);
        m_sidebar->setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        m_sidebar->setFixedWidth(166);
    }
}

void TimePeriodPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rearranges when the width crosses 520 and leaves the layout alone otherwise.
    if ((event->size().width() < 520) != m_stacked)
        arrange(event->size().width());
}

// ---- selector ---------------------------------------------------------------------------------

TimePeriodSelector::TimePeriodSelector(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("timePeriodSelector"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("periodSelector"));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setMinimumHeight(38);
    auto* inner = new QHBoxLayout(m_button);
    inner->setContentsMargins(10, 0, 10, 0);
    // The stretch pushes the arrow to the right edge; the right padding of 34 in the button's
    // style keeps the text clear of it.
    inner->addStretch();
    auto* arrow = new icons::IconView(QStringLiteral("expand_more"), 20, colours().onSurfaceVariant);
    arrow->setObjectName(QStringLiteral("periodArrow"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(arrow);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &TimePeriodSelector::openPanel);
    refresh();
}

// The layer is a child of the window, not of this widget, so it would outlive the selector. It is
// disconnected first, so that nothing calls back into an object being destroyed.
TimePeriodSelector::~TimePeriodSelector()
{
    if (m_layer) {
        m_layer->disconnect(this);
        delete m_layer.data();
    }
}

// Sends no periodChanged, so an owner can answer that signal by calling this. An open panel keeps
// the choice it was opened with.
void TimePeriodSelector::setPeriod(const TimePeriod& period)
{
    if (period == m_period)
        return;
    m_period = period;
    refresh();
}

void TimePeriodSelector::setCounts(PeriodCounts counts)
{
    // Kept for the next opening as well as passed to a panel that is open now.
    m_counts = std::move(counts);
    if (m_panel)
        m_panel->setCounts(m_counts);
}

// Does not close an open panel, but finish then drops its result.
void TimePeriodSelector::setDisabledFlag(bool disabled)
{
    m_disabled = disabled;
    m_button->setEnabled(!disabled);
}

void TimePeriodSelector::refresh()
{
    // The border colour and the arrow depend on this, so refresh has to follow each opening and
    // closing.
    const bool open = isOpen();
    m_button->setIcon(icons::icon(QStringLiteral("date_range"), colours().primary));
    m_button->setText(buttonText(m_period.displayName()));
    m_button->setToolTip(theme::plainToolTip(m_period.displayName()));
    m_button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; "
                                           "text-align: left; padding: 0 34px 0 10px; }")
                                .arg(colours().surfaceContainerLowest.name(),
                                     (open ? colours().primary : colours().outline).name()));
    if (auto* arrow = m_button->findChild<icons::IconView*>(QStringLiteral("periodArrow")))
        arrow->setGlyph(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
}

void TimePeriodSelector::openPanel()
{
    if (isOpen() || m_disabled)
        return;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("period-popup"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#period-popup { background: %1; border-radius: 12px; border: 1px solid %2; }")
                            .arg(colours().surface.name(), colours().outlineVariant.name()));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Each opening builds a new panel from the current period, so edits abandoned last time do not
    // come back.
    auto* panel = new TimePeriodPanel(m_period, m_counts);
    scroll->setWidget(panel);
    cardLayout->addWidget(scroll);
    m_panel = panel;
    connect(panel, &TimePeriodPanel::applied, this, [this](const TimePeriod& period) { finish(period); });
    connect(panel, &TimePeriodPanel::cancelled, this, [this] { finish(std::nullopt); });
    connect(panel, &TimePeriodPanel::retryRequested, this, [this] {
        // Calling an empty std::function throws, hence the check.
        if (m_retry)
            m_retry();
    });
    // The callback lives in the layer and can run while the card is being torn down, so it reaches
    // the panel through a guarded pointer. It may also run inside open, before m_layer is set, and
    // therefore works from its captures alone.
    QPointer<TimePeriodPanel> guard = panel;
    m_layer = OverlayLayer::open(m_button, card, [guard, scroll](const QRect& anchor, const QSize& layer) {
        // The panel's box is as wide as the window allows, kept between 320 and 740; the card scrolls
        // around it when the window is smaller.
        const int boxWidth = std::clamp(layer.width() - 24, 320, 740);
        int height = 400;
        // The panel fills the card inside its border; below 320 pixels the card scrolls sideways.
        const int inner = std::max(320, std::min({boxWidth, std::max(layer.width() - 24, 0)}) - 4);
        if (guard) {
            // Width and direction must be settled and the layout activated before measuring, since
            // the height depends on whether the panel is stacked and how its labels wrap.
            guard->setMinimumWidth(inner);
            guard->arrange(inner);
            guard->layout()->activate();
            // Takes the largest of the three heights, so wrapped text that needs more room than
            // the size hint is not cut off.
            height = std::max({guard->hasHeightForWidth() ? guard->heightForWidth(inner) : 0,
                               guard->sizeHint().height(), guard->minimumSizeHint().height()});
        }
        (void)scroll;
        return periodPanelPlacement(anchor, layer, QSize(boxWidth, height + 8));
    });
    // A press outside or Escape ends here and counts as cancelling.
    connect(m_layer.data(), &OverlayLayer::dismissed, this, [this] { finish(std::nullopt); });
    refresh();
}

void TimePeriodSelector::closePanel()
{
    finish(std::nullopt);
}

// Every way of closing passes through here; no result means cancelled. The layer deletes itself
// later, so the panel whose signal led here survives until its handler returns.
void TimePeriodSelector::finish(std::optional<TimePeriod> result)
{
    if (m_layer) {
        OverlayLayer* layer = m_layer;
        // Cleared and disconnected before dismiss, whose signal would otherwise call finish a
        // second time.
        m_layer = nullptr;
        layer->disconnect(this);
        layer->dismiss();
    }
    m_panel = nullptr;
    refresh();
    // m_period is not changed here: the owner hears of the new period and sets it through
    // setPeriod. The signal goes out last, when the panel is already closed and the button
    // redrawn.
    if (result && !m_disabled && !(*result == m_period))
        emit periodChanged(*result);
}

} // namespace veskar::results
