/*
 * Lets the user narrow a question's answers, or in group mode those of the marked questions, by
 * units and dates. The inputs hold the applied filter; the ticks and date texts are a draft that
 * loadSection copies from it whenever a section opens or closes. For a single question apply
 * submits the draft as a new filter, while in group mode draftChanged passes each edit to the
 * owner. Both paths finish in render, which sets the view from the members, and isBlocking tells
 * the owner whether an open draft stands in the way.
 */
#include "features/chart_report/presentation/ChartPdfQuestionDataPanel.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"
#include "shared/theme/TextScale.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::chartreport {

namespace {

// Serves both for writing and for reading dates. isBlocking compares the typed text with a filter
// day written in this format, so display and parsing must go on sharing it.
const QString kFormat = QStringLiteral("dd.MM.yyyy");

} // namespace

/// A section's header line: clicked, or Space / Enter while it has the keyboard focus.
class SectionHeader : public QFrame
{
    Q_OBJECT
public:
    SectionHeader()
    {
        // A QFrame takes no focus by default, and without focus keyPressEvent would not be
        // reached. Strong focus covers both Tab and a mouse click.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Raises the same signal as the mouse and the keyboard, so a call from code passes through the
    // same editability check.
    void click() { emit activated(); }

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the header and released outside does nothing, as with an
        // ordinary button.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
            emit activated();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            emit activated();
            return;
        }
        // The base class leaves other keys unaccepted, so they travel on to the parent widget.
        QFrame::keyPressEvent(event);
    }
};

namespace {

// A missing day becomes an empty string, which is also how an open bound looks in the edit fields.
QString dayText(const std::optional<QDate>& day)
{
    return day ? day->toString(kFormat) : QString();
}

QLabel* muted(const QString& text)
{
    auto* label = theme::plainLabel(text, "bodySmall");
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::StudioAppTheme::colors().onSurfaceVariant.name()));
    return label;
}

QFrame* insetDivider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(
        QStringLiteral("color: %1; margin: 0 14px;").arg(theme::StudioAppTheme::colors().outlineVariant.name()));
    return line;
}

} // namespace

// Wants two digits for day and month and four for the year, after trimming. "05.03.2024" passes,
// "5.3.2024" fails on the shape, and "31.02.2024" has the right shape but is no real day, so QDate
// rejects it. Empty text gives nullopt as well; a caller that reads an empty field as no bound
// must test for that separately.
std::optional<QDate> parseStrictDate(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    const QString trimmed = text.trimmed();
    // \d is Unicode in PCRE2 and $ lets a final newline through: check the digits are ASCII too.
    if (!shape.match(trimmed).hasMatch() || trimmed.size() != 10)
        return std::nullopt;
    for (QChar c : trimmed) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    const QDate date = QDate::fromString(trimmed, kFormat);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// One marked question takes the place of questionIndex, two or more share a common heading, and an
// index outside the document gives the heading without a number. Stored numbers count from zero,
// so number 4 reads "Dane pytania 5".
QString dataPanelHeading(const ReportSnapshot& document, int questionIndex, const QList<int>& marked)
{
    if (marked.size() >= 2)
        return QStringLiteral("Dane zaznaczonych pytań");
    const int index = marked.size() == 1 ? marked.first() : questionIndex;
    if (index < 0 || index >= document.questions.size())
        return QStringLiteral("Dane pytania");
    return QStringLiteral("Dane pytania %1").arg(document.questions[index].number + 1);
}

// An empty list means no restriction, so it reads as all units and not as none. One unit shows its
// name; three give "Wybrane jednostki: 3".
QString unitsSummary(const QList<ReportUnit>& units)
{
    if (units.isEmpty())
        return QStringLiteral("Wszystkie jednostki");
    if (units.size() == 1)
        return units.first().name;
    return QStringLiteral("Wybrane jednostki: %1").arg(units.size());
}

// A missing bound is open on that side: a start of 01.03.2024 without an end gives "Od
// 01.03.2024".
QString periodLabelOf(const std::optional<QDate>& start, const std::optional<QDate>& end)
{
    if (!start && !end)
        return QStringLiteral("Cały okres");
    if (!end)
        return QStringLiteral("Od ") + dayText(start);
    if (!start)
        return QStringLiteral("Do ") + dayText(end);
    return dayText(start) + QStringLiteral(" – ") + dayText(end);
}

// Covers 1900 to 2100 and stretches to the year of the initial date when that lies outside, so the
// initial date is always within the range. A typed 05.03.1850 gives 01.01.1850 to 31.12.2100.
std::pair<QDate, QDate> ChartPdfQuestionDataPanel::pickerRange(QDate initial)
{
    return {QDate(std::min(1900, initial.year()), 1, 1), QDate(std::max(2100, initial.year()), 12, 31)};
}

// Creates both sections with their editors once, whatever the mode; render later shows, hides and
// fills them. Only the unit check boxes are made anew, in rebuildUnitList.
ChartPdfQuestionDataPanel::ChartPdfQuestionDataPanel(DataPanelInputs inputs, DataPanelServices services,
                                                     QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("pdf-question-data"));
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_heading = theme::plainLabel(QString(), "titleSmall");
    m_heading->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    column->addWidget(m_heading);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pdf-data-card"));
    // The rule is tied to the card's object name because QLabel is a QFrame too; a bare QFrame
    // rule would draw the border round the labels inside as well.
    card->setStyleSheet(
        QStringLiteral("QFrame#pdf-data-card { background: white; border: 1px solid %1; border-radius: 10px; }")
            .arg(colours.outlineVariant.name()));
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(0);
    column->addWidget(card);

    // Builds a section's header and returns its value label through the reference, for render to
    // fill with the applied filter's summary.
    auto header = [&](const QString& name, const QString& title, QLabel*& value, Section section) {
        auto* button = new SectionHeader;
        button->setObjectName(QStringLiteral("pdf-data-") + name);
        auto* line = new QHBoxLayout(button);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(muted(title));
        value = theme::plainLabel(QString(), "bodyMedium");
        value->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
        texts->addWidget(value);
        line->addLayout(texts, 1);
        auto* arrow = new icons::IconView(QStringLiteral("expand_more"), 20, colours.primary);
        arrow->setObjectName(QStringLiteral("arrow"));
        line->addWidget(arrow);
        // The header keeps its focus and cursor while the panel is busy, so whether it may toggle
        // is decided at the moment of the click.
        connect(button, &SectionHeader::activated, this, [this, section] {
            if (isEditable())
                toggleSection(section);
        });
        return button;
    };
    auto actions = [&](const QString& applyLabel, QPushButton*& apply, Section section) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 0);
        line->setSpacing(4);
        line->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Anuluj"));
        cancel->setObjectName(QStringLiteral("pdf-filter-cancel"));
        cancel->setProperty("variant", QStringLiteral("text"));
        // Cancelling is a plain toggle: closing the section reloads it from the applied filter,
        // which drops the draft.
        connect(cancel, &QPushButton::clicked, this, [this, section] { toggleSection(section); });
        line->addWidget(cancel);
        apply = new QPushButton(applyLabel);
        apply->setObjectName(QStringLiteral("pdf-filter-apply"));
        apply->setProperty("variant", QStringLiteral("outlined"));
        apply->setMinimumSize(44, 44);
        // The parameter named apply hides the method, hence this->. The coroutine starts at once
        // and runs on after its task is discarded; its own alive flag covers the panel being
        // destroyed meanwhile.
        connect(apply, &QPushButton::clicked, this, [this, section] { (void)this->apply(section); });
        line->addWidget(apply);
        return row;
    };
    // Stands in for the section's two buttons in group mode; render shows one or the other.
    auto groupHint = [] {
        auto* hint = muted(QStringLiteral("Zmiany zastosujesz głównym przyciskiem poniżej."));
        hint->setContentsMargins(0, 8, 0, 0);
        return hint;
    };

    // Units.
    m_unitsHeader = header(QStringLiteral("units"), QStringLiteral("Jednostki JOS"), m_unitsValue, Section::units);
    inside->addWidget(m_unitsHeader);
    m_unitsEditor = new QWidget;
    auto* units = new QVBoxLayout(m_unitsEditor);
    units->setContentsMargins(12, 0, 12, 12);
    m_allUnitsBox = new QCheckBox(QStringLiteral("Wszystkie jednostki"));
    m_allUnitsBox->setObjectName(QStringLiteral("pdf-filter-all-units"));
    // clicked comes from the user and not from setChecked, so render can set the box without
    // starting another draft change. Ticking clears the single units; unticking leaves no unit
    // chosen, which shows the error until one is ticked.
    connect(m_allUnitsBox, &QCheckBox::clicked, this, [this](bool ticked) {
        m_allUnits = ticked;
        if (ticked)
            m_ticked.clear();
        draftChanged(Section::units);
    });
    units->addWidget(m_allUnitsBox);
    m_unitsLoading = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator, as no percentage is known.
    m_unitsLoading->setRange(0, 0);
    m_unitsLoading->setTextVisible(false);
    m_unitsLoading->setMaximumHeight(4);
    units->addWidget(m_unitsLoading);
    m_unitsFailed = new QWidget;
    auto* failed = new QVBoxLayout(m_unitsFailed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->addWidget(theme::plainLabel(QStringLiteral("Nie udało się wczytać listy jednostek."), "bodySmall"));
    auto* reload = new QPushButton(QStringLiteral("Wczytaj jednostki ponownie"));
    reload->setObjectName(QStringLiteral("pdf-units-reload"));
    reload->setProperty("variant", QStringLiteral("text"));
    connect(reload, &QPushButton::clicked, this, [this] {
        if (m_services.reloadUnitOptions)
            m_services.reloadUnitOptions();
    });
    failed->addWidget(reload, 0, Qt::AlignLeft);
    units->addWidget(m_unitsFailed);
    m_noUnits = theme::plainLabel(QStringLiteral("Brak jednostek przypisanych do tej ankiety."), "bodySmall");
    units->addWidget(m_noUnits);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(200);
    m_unitList = new QWidget;
    m_unitListLayout = new QVBoxLayout(m_unitList);
    m_unitListLayout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_unitList);
    units->addWidget(scroll);
    m_unitsError = theme::plainLabel(QStringLiteral("Wybierz jednostkę lub opcję „Wszystkie jednostki”."), "bodySmall");
    m_unitsError->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colours.error.name()));
    units->addWidget(m_unitsError);
    m_unitsHint = groupHint();
    units->addWidget(m_unitsHint);
    m_unitsActions = actions(QStringLiteral("Zastosuj wybór"), m_unitsApply, Section::units);
    units->addWidget(m_unitsActions);
    inside->addWidget(m_unitsEditor);
    inside->addWidget(insetDivider());

    // Dates.
    m_datesHeader = header(QStringLiteral("dates"), QStringLiteral("Okres"), m_datesValue, Section::dates);
    inside->addWidget(m_datesHeader);
    m_datesEditor = new QWidget;
    auto* dates = new QVBoxLayout(m_datesEditor);
    dates->setContentsMargins(12, 0, 12, 12);
    // Builds one date field and returns the edit, its error label and the picker button through
    // the references. The box is left without a parent, since arrangeFields places it in the grid.
    auto field = [&](const QString& name, const QString& label, const QString& pickTip, QLineEdit*& edit,
                     QLabel*& error, QToolButton*& pickButton, bool start) {
        auto* box = new QWidget;
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(theme::plainLabel(label, "bodySmall"));
        auto* row = new QHBoxLayout;
        edit = new QLineEdit;
        edit->setObjectName(name);
        edit->setPlaceholderText(QStringLiteral("dd.mm.rrrr"));
        edit->setAccessibleName(label);
        edit->setInputMethodHints(Qt::ImhDate);
        // textEdited fires for the user's typing, not for setText or clear. loadSection can
        // therefore fill the field without marking the draft as changed, but code that edits on
        // the user's behalf must call draftChanged itself.
        connect(edit, &QLineEdit::textEdited, this, [this] { draftChanged(Section::dates); });
        row->addWidget(edit, 1);
        pickButton = new QToolButton;
        pickButton->setIcon(icons::icon(QStringLiteral("calendar_today"), colours.primary));
        pickButton->setToolTip(pickTip);
        pickButton->setAccessibleName(pickTip);
        connect(pickButton, &QToolButton::clicked, this, [this, start] { pick(start); });
        row->addWidget(pickButton);
        lines->addLayout(row);
        error = theme::plainLabel(QString(), "bodySmall");
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(colours.error.name()));
        lines->addWidget(error);
        return box;
    };
    m_fields = new QGridLayout;
    m_fields->setContentsMargins(0, 0, 0, 0);
    m_startBox = field(QStringLiteral("pdf-filter-start"), QStringLiteral("Data od"),
                       QStringLiteral("Wybierz datę początkową"), m_start, m_startError, m_startPick, true);
    m_endBox = field(QStringLiteral("pdf-filter-end"), QStringLiteral("Data do"),
                     QStringLiteral("Wybierz datę końcową"), m_end, m_endError, m_endPick, false);
    dates->addLayout(m_fields);
    m_whole = new QPushButton(QStringLiteral("Cały okres"));
    m_whole->setObjectName(QStringLiteral("pdf-filter-whole"));
    m_whole->setProperty("variant", QStringLiteral("text"));
    // Clearing both fields only changes the draft. For a single question the unbounded period
    // still needs apply; in group mode draftChanged reports it.
    connect(m_whole, &QPushButton::clicked, this, [this] {
        m_start->clear();
        m_end->clear();
        draftChanged(Section::dates);
    });
    dates->addWidget(m_whole, 0, Qt::AlignLeft);
    dates->addWidget(muted(QStringLiteral("Pusta data oznacza brak ograniczenia.")));
    m_datesHint = groupHint();
    dates->addWidget(m_datesHint);
    m_datesActions = actions(QStringLiteral("Zastosuj daty"), m_datesApply, Section::dates);
    dates->addWidget(m_datesActions);
    inside->addWidget(m_datesEditor);

    m_progress = new QWidget;
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(14, 4, 14, 10);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    progress->addWidget(bar);
    m_progressText = theme::plainLabel(QString(), "bodySmall");
    progress->addWidget(m_progressText);
    inside->addWidget(m_progress);

    // The two date boxes first get their parent and place here. render then hides the closed
    // editors and the idle progress, which nothing has hidden so far.
    arrangeFields();
    render();
}

ChartPdfQuestionDataPanel::~ChartPdfQuestionDataPanel()
{
    *m_alive = false;
}

// The pointer leads into m_inputs, so it dangles once setInputs replaces the inputs; fetch it
// again after a wait. An index outside the list gives nullptr.
const ReportQuestion* ChartPdfQuestionDataPanel::question() const
{
    const int i = m_inputs.questionIndex;
    return i >= 0 && i < m_inputs.document.questions.size() ? &m_inputs.document.questions[i] : nullptr;
}

// In group mode the shared filter wins; without one, the current question's own filter is shown
// even there. nullopt means that there is no question to take it from.
std::optional<ReportFilter> ChartPdfQuestionDataPanel::displayPeriod() const
{
    if (groupMode() && m_inputs.groupFilter)
        return m_inputs.groupFilter;
    if (const ReportQuestion* q = question())
        return q->filter;
    return std::nullopt;
}

// Falls back in the same order as displayPeriod. An empty list stands for all units, and is also
// the answer when there is no question.
QList<ReportUnit> ChartPdfQuestionDataPanel::displayUnits() const
{
    if (groupMode() && m_inputs.groupUnits)
        return *m_inputs.groupUnits;
    if (const ReportQuestion* q = question())
        return q->filter.units;
    return {};
}

// Any one of a disabled panel, a running update, an export or an apply of its own locks the
// controls. m_applying is the panel's own flag; the other three come from the owner through
// setInputs.
bool ChartPdfQuestionDataPanel::isEditable() const
{
    return m_inputs.enabled && !m_inputs.updating && !m_inputs.exportBusy && !m_applying;
}

// Tests the draft without touching the error labels, unlike validateDates. Empty fields are valid
// open bounds and equal days are allowed; 10.05.2024 to 09.05.2024 is invalid.
bool ChartPdfQuestionDataPanel::invalidDates() const
{
    const QString start = m_start->text().trimmed();
    const QString end = m_end->text().trimmed();
    const std::optional<QDate> from = parseStrictDate(start);
    const std::optional<QDate> to = parseStrictDate(end);
    if ((!start.isEmpty() && !from) || (!end.isEmpty() && !to))
        return true;
    return from && to && *to < *from;
}

// Turns the ticked ids back into units, in the order they were ticked. An id missing from m_known
// is left out, which is why loadSection and rebuildUnitList record the units they meet.
QList<ReportUnit> ChartPdfQuestionDataPanel::tickedUnits() const
{
    QList<ReportUnit> out;
    for (const QString& uid : m_ticked) {
        const auto known =
            std::find_if(m_known.begin(), m_known.end(), [&uid](const ReportUnit& u) { return u.shortUid == uid; });
        if (known != m_known.end())
            out.append(*known);
    }
    return out;
}

void ChartPdfQuestionDataPanel::setInputs(DataPanelInputs inputs)
{
    // Has to be worked out before the move below overwrites the old inputs. Another question,
    // another document token or a switch between no marked questions and some makes the open draft
    // meaningless; a mere change of busy flags keeps it.
    const bool other = inputs.questionIndex != m_inputs.questionIndex
                       || inputs.selectedQuestions.isEmpty() != m_inputs.selectedQuestions.isEmpty()
                       || inputs.document.token != m_inputs.document.token;
    m_inputs = std::move(inputs);
    if (other) {
        // Closing the sections is enough to drop the draft, as toggleSection reloads it on the
        // next opening.
        m_open.clear();
        m_known.clear();
    }
    render();
}

// The unit options are read only while rendering, so the owner must call this when they change. An
// open draft survives, because render does not reload it.
void ChartPdfQuestionDataPanel::refreshUnits()
{
    render();
}

// Opens or closes a section. The draft is reloaded in both directions, so reopening a closed
// section starts from the applied filter and not from abandoned edits. Rendering and the blocking
// state come last because both read the new draft.
void ChartPdfQuestionDataPanel::toggleSection(Section section)
{
    if (m_open.contains(section))
        m_open.erase(section);
    else
        m_open.insert(section);
    loadSection(section);
    render();
    notifyDraftState();
    // Closing hides the control that had the focus, such as the cancel button; moving it to the
    // header keeps keyboard users in place.
    if (!m_open.contains(section))
        (section == Section::units ? m_unitsHeader : m_datesHeader)->setFocus();
}

// Copies the filter on display into the draft. No units there means all of them, so m_allUnits is
// set with no single ticks; units A and B give two ticks and m_allUnits false.
void ChartPdfQuestionDataPanel::loadSection(Section section)
{
    if (section == Section::units) {
        const QList<ReportUnit> shown = displayUnits();
        m_allUnits = shown.isEmpty();
        m_ticked.clear();
        for (const ReportUnit& unit : shown) {
            m_ticked.append(unit.shortUid);
            // Units of the filter are recorded even if the options never list them; otherwise
            // their ticks would have no name and tickedUnits would lose them.
            if (std::none_of(m_known.begin(), m_known.end(),
                             [&unit](const ReportUnit& u) { return u.shortUid == unit.shortUid; }))
                m_known.append(unit);
        }
    } else {
        // A freshly loaded period shows no errors while typing until the flag is set again by a
        // group edit or by apply.
        m_datesTouched = false;
        const std::optional<ReportFilter> period = displayPeriod();
        m_start->setText(period ? dayText(period->start) : QString());
        m_end->setText(period ? dayText(period->endInclusive) : QString());
        m_startError->clear();
        m_endError->clear();
    }
}

// Writes a message under each field that is neither empty nor a valid date. The order of the two
// days is checked only when the end has no error of its own, and its message goes under the end
// field.
void ChartPdfQuestionDataPanel::validateDates()
{
    const auto check = [](const QString& text) {
        return text.trimmed().isEmpty() || parseStrictDate(text) ? QString()
                                                                 : QStringLiteral("Podaj poprawną datę: dd.mm.rrrr");
    };
    m_startError->setText(check(m_start->text()));
    QString endError = check(m_end->text());
    if (endError.isEmpty()) {
        const std::optional<QDate> from = parseStrictDate(m_start->text());
        const std::optional<QDate> to = parseStrictDate(m_end->text());
        if (from && to && *to < *from)
            endError = QStringLiteral("Data końcowa nie może być wcześniejsza niż początkowa.");
    }
    m_endError->setText(endError);
}

// Runs after every edit of the draft. In group mode it reports the edited section to the owner,
// with nullopt for a draft that cannot be used; for a single question nothing is sent until apply.
void ChartPdfQuestionDataPanel::draftChanged(Section section)
{
    if (groupMode()) {
        if (section == Section::dates) {
            m_datesTouched = true;
            if (invalidDates()) {
                if (m_services.onDatesDraftChanged)
                    m_services.onDatesDraftChanged(std::nullopt);
            } else if (m_services.onDatesDraftChanged) {
                const std::optional<QDate> from = parseStrictDate(m_start->text());
                const std::optional<QDate> to = parseStrictDate(m_end->text());
                // The units stay empty in this filter because the unit draft has its own callback;
                // the owner must not read them as a choice of all units.
                m_services.onDatesDraftChanged(ReportFilter{from, to, periodLabelOf(from, to), {}});
            }
        } else if (!m_allUnits && m_ticked.isEmpty()) {
            if (m_services.onUnitsDraftChanged)
                m_services.onUnitsDraftChanged(std::nullopt);
        } else if (m_services.onUnitsDraftChanged) {
            // An empty list here is a real choice, all units, unlike the nullopt sent above when
            // nothing is ticked.
            m_services.onUnitsDraftChanged(m_allUnits ? QList<ReportUnit>() : tickedUnits());
        }
    }
    // For a single question the errors wait for the first apply, so a half-typed "05.0" is not
    // marked at once. After that they follow each edit.
    if (m_datesTouched)
        validateDates();
    render();
    notifyDraftState();
}

// Group mode blocks only on a draft that cannot be used, since valid edits have already been
// reported. A single question blocks on any open draft that differs from its filter, because it
// would be lost without an apply. Closed sections do not count.
bool ChartPdfQuestionDataPanel::isBlocking() const
{
    const bool noUnit = m_open.contains(Section::units) && !m_allUnits && m_ticked.isEmpty();
    if (groupMode())
        return (m_open.contains(Section::dates) && invalidDates()) || noUnit;
    const ReportQuestion* q = question();
    if (q == nullptr)
        return false;
    // The texts are compared, not the parsed days, so an unfinished or impossible date counts as a
    // change too. Spaces around it do not.
    const bool datesChanged = m_open.contains(Section::dates)
                              && (m_start->text().trimmed() != dayText(q->filter.start)
                                  || m_end->text().trimmed() != dayText(q->filter.endInclusive));
    bool unitsChanged = false;
    if (m_open.contains(Section::units)) {
        if (m_allUnits != q->filter.units.isEmpty()) {
            unitsChanged = true;
        } else if (!m_allUnits) {
            // Compares the ids regardless of order: with a filter of A and B, ticking B and then A
            // is no change. Equal sizes plus every filter unit being ticked are enough, as the
            // click handler adds no id twice.
            unitsChanged = m_ticked.size() != q->filter.units.size()
                           || std::any_of(q->filter.units.begin(), q->filter.units.end(),
                                          [this](const ReportUnit& u) { return !m_ticked.contains(u.shortUid); });
        }
    }
    return datesChanged || unitsChanged;
}

// Reports the state on each call, even when it is the same as before.
void ChartPdfQuestionDataPanel::notifyDraftState()
{
    const bool blocking = isBlocking();
    if (m_services.onDraftStateChanged)
        m_services.onDraftStateChanged(blocking);
}

// Submits one section of the draft for a single question. On success the section closes and the
// focus returns to its header; on failure it stays open with the draft intact for another try.
QCoro::Task<void> ChartPdfQuestionDataPanel::apply(Section section)
{
    // m_applying stops a second submission while the first one waits. Group mode leaves too,
    // because its drafts go out through draftChanged.
    if (!m_open.contains(section) || groupMode() || m_applying || m_inputs.exportBusy)
        co_return;
    const ReportQuestion* q = question();
    if (q == nullptr)
        co_return;
    m_datesTouched = true;
    // Starting from the full filter keeps the other section's applied values, so applying dates
    // does not carry over unit ticks that are still a draft.
    ReportFilter next = q->filter;
    if (section == Section::dates) {
        validateDates();
        if (!m_startError->text().isEmpty() || !m_endError->text().isEmpty()) {
            render();
            co_return;
        }
        next.start = parseStrictDate(m_start->text());
        next.endInclusive = parseStrictDate(m_end->text());
    } else {
        if (!m_allUnits && m_ticked.isEmpty())
            co_return;
        next.units = m_allUnits ? QList<ReportUnit>() : tickedUnits();
    }
    // Keep the label (the dashboard's quarter, say) while the days stay; otherwise name the days.
    if (next.start != q->filter.start || next.endInclusive != q->filter.endInclusive)
        next.periodLabel = periodLabelOf(next.start, next.endInclusive);
    // Set before the render, so that the controls are already locked and the progress is visible
    // when the wait begins.
    m_applying = true;
    render();
    bool applied = false;
    if (m_services.changeQuestionFilter) {
        // A copy of the shared flag, held by the coroutine: m_alive itself is a member and goes
        // with the panel. After the wait the flag must be read before any member, and q must not
        // be used, as setInputs may have replaced the document it points into.
        const std::shared_ptr<bool> alive = m_alive;
        QCoro::Task<bool> changing = m_services.changeQuestionFilter(m_inputs.questionIndex, next);
        applied = co_await std::move(changing);
        if (!*alive)
            co_return;
    }
    m_applying = false;
    // The section is closed before the draft state is reported, so isBlocking no longer counts it
    // even if the inputs still hold the old filter.
    if (applied)
        m_open.erase(section);
    render();
    if (applied) {
        notifyDraftState();
        (section == Section::units ? m_unitsHeader : m_datesHeader)->setFocus();
    }
}

void ChartPdfQuestionDataPanel::pick(bool start)
{
    if (!isEditable() || !m_services.pickDate)
        return;
    QLineEdit* target = start ? m_start : m_end;
    // An empty or unreadable field opens the picker on today.
    const QDate initial = parseStrictDate(target->text()).value_or(QDate::currentDate());
    const auto [first, last] = pickerRange(initial);
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QDate> picked =
        m_services.pickDate(this,
                            start ? QStringLiteral("Wybierz datę początkową") : QStringLiteral("Wybierz datę końcową"),
                            initial, first, last);
    // The picker may let other events run before it returns. The alive flag is tested ahead of
    // m_open, since a destroyed panel has no members left to read; a section closed in the
    // meantime discards the picked day.
    if (!picked || !*alive || !m_open.contains(Section::dates))
        return;
    target->setText(picked->toString(kFormat));
    // setText does not emit textEdited, so the change has to be announced by hand.
    draftChanged(Section::dates);
}

void ChartPdfQuestionDataPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeFields();
}

// The base text is 14 pixels: a scale of 1.1 gives 15.4 and allows two columns, while 1.2 gives
// 16.8 and stacks the fields however wide the panel is.
void ChartPdfQuestionDataPanel::arrangeFields()
{
    // Side by side only when both fit and the text is not scaled past 16 pixels.
    const bool side = width() >= 280 && 14 * theme::textScale() <= 16.0;
    // The count of two tells a real match from the first call, when the grid is still empty and
    // the boxes must be placed whatever m_sideBySide says.
    if (side == m_sideBySide && m_fields->count() == 2)
        return;
    m_sideBySide = side;
    // removeWidget only takes a box out of the grid; the box lives on with its text and is added
    // again below.
    m_fields->removeWidget(m_startBox);
    m_fields->removeWidget(m_endBox);
    if (side) {
        m_fields->setHorizontalSpacing(8);
        m_fields->addWidget(m_startBox, 0, 0);
        m_fields->addWidget(m_endBox, 0, 1);
        m_fields->setColumnStretch(0, 1);
        m_fields->setColumnStretch(1, 1);
    } else {
        m_fields->setVerticalSpacing(12);
        m_fields->addWidget(m_startBox, 0, 0);
        m_fields->addWidget(m_endBox, 1, 0);
        // Without this reset the empty second column would keep its stretch and take half of the
        // width.
        m_fields->setColumnStretch(1, 0);
    }
}

// Lists the units on offer first, then the remembered ones that are missing there. With A and B on
// offer and C in the filter, the list is A, B, C with C ticked.
void ChartPdfQuestionDataPanel::rebuildUnitList()
{
    while (QLayoutItem* item = m_unitListLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without the callback the options count as loaded and empty, so neither the busy bar nor the
    // failure appears.
    const UnitOptions options = m_services.unitOptions ? m_services.unitOptions() : UnitOptions{false, false, {}};
    QList<ReportUnit> shown;
    for (const ReportUnit& unit : options.units) {
        // Ticks and lookups go by shortUid, so a unit without one could not be told from another.
        if (unit.shortUid.isEmpty())
            continue;
        shown.append(unit);
        if (std::none_of(m_known.begin(), m_known.end(),
                         [&unit](const ReportUnit& u) { return u.shortUid == unit.shortUid; }))
            m_known.append(unit);
    }
    // Units of an earlier filter stay listed even when the backend no longer has them.
    for (const ReportUnit& unit : m_known) {
        if (std::none_of(shown.begin(), shown.end(),
                         [&unit](const ReportUnit& u) { return u.shortUid == unit.shortUid; }))
            shown.append(unit);
    }
    const bool editable = isEditable();
    for (const ReportUnit& unit : shown) {
        auto* box = new QCheckBox(unit.name);
        box->setObjectName(QStringLiteral("pdf-filter-unit-") + unit.shortUid);
        box->setChecked(!m_allUnits && m_ticked.contains(unit.shortUid));
        box->setEnabled(editable);
        const QString uid = unit.shortUid;
        // Ticking a single unit also leaves the "all units" choice. Unticking the last one does
        // not bring that choice back; it leaves the draft without a unit, which render marks as an
        // error.
        connect(box, &QCheckBox::clicked, this, [this, uid](bool ticked) {
            m_allUnits = false;
            if (ticked && !m_ticked.contains(uid))
                m_ticked.append(uid);
            else if (!ticked)
                m_ticked.removeAll(uid);
            draftChanged(Section::units);
        });
        m_unitListLayout->addWidget(box);
    }
    m_unitsLoading->setVisible(options.loading);
    m_unitsFailed->setVisible(options.failed);
    // Remembered units count as well, so the notice stays away when the options are empty but the
    // filter still names a unit.
    m_noUnits->setVisible(!options.loading && !options.failed && shown.isEmpty());
}

// Sets the view from the inputs and the draft, and can be called at any time after construction.
// The header values show the applied filter, so they do not follow a draft while it is being
// edited. Editors of closed sections are only hidden, and are brought up to date on opening.
void ChartPdfQuestionDataPanel::render()
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    const bool editable = isEditable();
    const bool group = groupMode();
    m_heading->setText(dataPanelHeading(m_inputs.document, m_inputs.questionIndex, m_inputs.selectedQuestions));
    m_unitsValue->setText(unitsSummary(displayUnits()));
    const std::optional<ReportFilter> period = displayPeriod();
    m_datesValue->setText(period ? period->periodLabel : QString());
    const int vertical = m_inputs.compact ? 5 : 13;
    QColor focusTint = colours.primary;
    focusTint.setAlphaF(0.16);
    // The tint marks keyboard focus, and is bound to the header's object name so that the labels
    // inside do not take the rule.
    for (SectionHeader* header : {m_unitsHeader, m_datesHeader}) {
        header->setStyleSheet(QStringLiteral("QFrame#%1:focus { background: %2; }")
                                  .arg(header->objectName(), focusTint.name(QColor::HexArgb)));
        const bool open = m_open.contains(header == m_unitsHeader ? Section::units : Section::dates);
        header->layout()->setContentsMargins(14, vertical, 14, vertical);
        header->setAccessibleDescription(open ? QStringLiteral("rozwinięte") : QStringLiteral("zwinięte"));
        if (auto* arrow = header->findChild<icons::IconView*>(QStringLiteral("arrow"))) {
            arrow->setGlyph(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
            arrow->setColor(editable ? colours.primary : colours.onSurfaceVariant);
        }
    }

    // The unit list is rebuilt only while its section is open; a closed panel does not ask for the
    // options at all.
    m_unitsEditor->setVisible(m_open.contains(Section::units));
    if (m_open.contains(Section::units)) {
        m_allUnitsBox->setChecked(m_allUnits);
        m_allUnitsBox->setEnabled(editable);
        if (auto* reload = m_unitsFailed->findChild<QPushButton*>(QStringLiteral("pdf-units-reload")))
            reload->setEnabled(editable);
        rebuildUnitList();
        const bool noUnit = !m_allUnits && m_ticked.isEmpty();
        m_unitsError->setVisible(noUnit);
        m_unitsHint->setVisible(group);
        m_unitsActions->setVisible(!group);
        // Without a chosen unit there is nothing to submit. The date button stays enabled for bad
        // dates instead, as pressing it is what brings up their messages.
        m_unitsApply->setEnabled(editable && !noUnit && !m_applying);
    }
    m_datesEditor->setVisible(m_open.contains(Section::dates));
    if (m_open.contains(Section::dates)) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_start, m_end, m_startPick, m_endPick, m_whole})
            w->setEnabled(editable);
        m_datesHint->setVisible(group);
        m_datesActions->setVisible(!group);
        m_datesApply->setEnabled(editable && !m_applying);
    }
    // Both sections' cancel buttons share this object name, so one search finds them. They stay
    // usable while the owner updates or has disabled the panel, so a draft can still be dropped
    // then.
    for (auto* cancel : findChildren<QPushButton*>(QStringLiteral("pdf-filter-cancel")))
        cancel->setEnabled(!m_applying && !m_inputs.exportBusy);

    const bool busy = m_inputs.updating || m_applying;
    m_progress->setVisible(busy);
    if (const ReportQuestion* q = question(); busy && q != nullptr) {
        const QString text = QStringLiteral("Przeliczanie pytania %1…").arg(q->number + 1);
        // render runs often during one recalculation. Comparing the text first makes a screen
        // reader hear the message once per question and not on each pass.
        if (m_progressText->text() != text) {
            m_progressText->setText(text);
            QAccessibleEvent announce(m_progressText, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&announce);
        }
    }
}

} // namespace veskar::chartreport

#include "ChartPdfQuestionDataPanel.moc"
