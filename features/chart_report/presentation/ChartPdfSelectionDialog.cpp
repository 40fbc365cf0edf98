/*
 * Lists the questions that were marked when it was built and lets the user unmark and mark them
 * again. A click on a row, a check box or the button for all ends in change(), which stores the
 * new set in m_selected, redraws through refresh() and hands the set to the callback at once.
 * There is no confirming step, so closing keeps what was changed. m_indices does not follow the
 * selection, so unmarked rows stay in place. Separately, arrange() chooses from the available
 * height between a scrolling list under a fixed header and one scroll over everything.
 */
#include "features/chart_report/presentation/ChartPdfSelectionDialog.h"

#include "features/chart_report/presentation/ChartPdfThumbnail.h"

#include "features/survey_results/presentation/ResultsKit.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"
#include "shared/theme/TextScale.h"

#include "plenko/MarkupText.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace veskar::chartreport {

namespace {

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(theme::StudioAppTheme::colors().outlineVariant.name()));
    return line;
}

} // namespace

// The marked set is copied twice: m_indices fixes the rows for the dialog's lifetime, and
// m_selected is the set that changes. The callback may be empty; change() tests it.
ChartPdfSelectionDialog::ChartPdfSelectionDialog(ReportSnapshot document, const QSet<int>& marked,
                                                 std::function<void(const QSet<int>&)> onChanged, QWidget* parent)
    : QDialog(parent)
    , m_document(std::move(document))
    , m_indices(marked.begin(), marked.end())
    , m_selected(marked)
    , m_onChanged(std::move(onChanged))
{
    // QSet has no defined order, so the rows are sorted by index into the document's order.
    std::sort(m_indices.begin(), m_indices.end());
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    setObjectName(QStringLiteral("pdf-selection-dialog"));
    setWindowTitle(QStringLiteral("Zaznaczone pytania"));
    setModal(true);
    setMaximumWidth(620);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Two scroll areas are nested, this one around everything and m_list around the rows.
    // arrange() lets only one of them have a vertical bar at a time.
    m_whole = new QScrollArea;
    m_whole->setWidgetResizable(true);
    m_whole->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_whole);
    m_surface = new QWidget;
    m_surface->setObjectName(QStringLiteral("pdf-selection-dialog-surface"));
    m_whole->setWidget(m_surface);
    m_surfaceLayout = new QVBoxLayout(m_surface);
    m_surfaceLayout->setContentsMargins(20, 18, 20, 16);
    m_surfaceLayout->setSpacing(10);

    // Header, counter and the empty-selection notice.
    m_top = new QWidget;
    auto* top = new QVBoxLayout(m_top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = results::dialogTitle(QStringLiteral("Zaznaczone pytania"));
    title->setAccessibleDescription(QStringLiteral("nagłówek"));
    titles->addWidget(title);
    auto* subtitle =
        theme::plainLabel(QStringLiteral("Odznacz pytania, których nie chcesz objąć wspólną zmianą ustawień."),
                          "bodyMedium");
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* close =
        results::iconButton(QStringLiteral("close"), QStringLiteral("Zamknij listę pytań"), colours.onSurfaceVariant);
    close->setObjectName(QStringLiteral("pdf-dialog-close-icon"));
    // reject() takes nothing back, since the callback has already received each change.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    top->addLayout(header);

    auto* counter = new QHBoxLayout;
    // Starts empty, so the first refresh() finds a different text and fills it in.
    m_count = theme::plainLabel(QString(), "titleSmall");
    m_count->setObjectName(QStringLiteral("pdf-dialog-selection-count"));
    counter->addWidget(m_count, 1);
    m_toggleAll = new QPushButton;
    m_toggleAll->setObjectName(QStringLiteral("pdf-dialog-toggle-all"));
    m_toggleAll->setProperty("variant", QStringLiteral("text"));
    m_toggleAll->setMinimumSize(44, 44);
    connect(m_toggleAll, &QPushButton::clicked, this, &ChartPdfSelectionDialog::toggleAll);
    counter->addWidget(m_toggleAll);
    top->addLayout(counter);

    // Stays in the layout throughout; refresh() shows it only while nothing is selected.
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("pdf-dialog-empty-selection"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->addWidget(theme::plainLabel(QStringLiteral("Nie wybrano żadnego pytania."), "titleSmall"));
    empty->addWidget(theme::plainLabel(QStringLiteral("Zaznacz pytanie z listy lub zamknij okno przyciskiem ×."),
                                       "bodySmall"));
    top->addWidget(m_empty);
    m_surfaceLayout->addWidget(m_top);
    m_surfaceLayout->addWidget(divider());

    // The list.
    m_list = new QScrollArea;
    m_list->setObjectName(QStringLiteral("pdf-dialog-question-list"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(10);
    for (int index : m_indices) {
        // Points into m_document, which the dialog owns, as the constructor's parameter has been
        // moved from. An index outside the document gets no row.
        const ReportQuestion* q =
            index >= 0 && index < m_document.questions.size() ? &m_document.questions[index] : nullptr;
        if (q == nullptr)
            continue;
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("pdf-dialog-question-%1").arg(index));
        // The frame and the check box both report to eventFilter(): the frame for clicks anywhere
        // on the row, the check box for the focus that highlights it.
        frame->installEventFilter(this);
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(10, 8, 12, 8);
        line->setSpacing(10);
        auto* check = new QCheckBox;
        check->setObjectName(QStringLiteral("pdf-dialog-mark-question-%1").arg(index));
        check->setAccessibleName(QStringLiteral("Pytanie %1").arg(q->number + 1));
        check->installEventFilter(this);
        // setChecked() does not emit clicked, so refresh() can set the box without coming back
        // here. With toggled, each refresh that changes a box would flip the question again.
        connect(check, &QCheckBox::clicked, this, [this, index] { toggle(index); });
        line->addWidget(check, 0, Qt::AlignTop);
        line->addWidget(new ChartPdfQuestionThumbnail(*q), 0, Qt::AlignTop);
        auto* content = new QWidget;
        auto* texts = new QVBoxLayout(content);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(4);
        auto* heading = new QHBoxLayout;
        heading->addWidget(theme::plainLabel(QStringLiteral("Pytanie %1").arg(q->number + 1), "titleSmall"));
        auto* unmarked = theme::plainLabel(QStringLiteral("Odznaczone"), "labelSmall");
        heading->addWidget(unmarked);
        heading->addStretch(1);
        texts->addLayout(heading);
        auto* text = new plenko::MarkupText(q->content);
        text->setObjectName(QStringLiteral("content"));
        texts->addWidget(text);
        auto* chip = theme::plainLabel(QStringLiteral("Obecny wykres: ") + chartTypeLabel(q->chartType), "labelMedium");
        chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 2px 8px;")
                                .arg(colours.surfaceContainerHigh.name()));
        texts->addWidget(chip, 0, Qt::AlignLeft);
        line->addWidget(content, 1);
        rows->addWidget(frame);
        // The index is stored because it differs from the row's position: with questions 2 and 5
        // marked, rows 0 and 1 hold indices 2 and 5. The pointers do not own their widgets; the
        // widget tree does.
        m_entries.append(Entry{index, frame, check, unmarked, content});
    }
    rows->addStretch(1);
    m_list->setWidget(body);
    m_surfaceLayout->addWidget(m_list, 1);
    m_surfaceLayout->addWidget(divider());

    m_footer =
        theme::plainLabel(QStringLiteral("Odznaczone pytanie możesz w każdej chwili zaznaczyć ponownie."), "bodySmall");
    m_surfaceLayout->addWidget(m_footer);

    resize(620, 560);
    // Needs the finished entries, and runs before arrange() because hidden labels do not count in
    // the list's size hint. By now every widget has a parent, so setVisible(true) cannot open one
    // as a separate window.
    refresh();
    arrange();
}

// A height given here replaces the screen's measure: from then on showEvent() leaves the maximum
// height alone and arrange() no longer asks the screen.
void ChartPdfSelectionDialog::setAvailableHeight(int height)
{
    m_availableHeight = height;
    arrange();
}

void ChartPdfSelectionDialog::showEvent(QShowEvent* event)
{
    // The screen is asked again on each show, since it may differ from the one known at
    // construction. The limit and layout are set before the base class handles the event.
    if (!m_availableHeight) {
        if (const QScreen* screen = this->screen()) {
            setMaximumHeight(screen->availableGeometry().height() - 48);
            arrange();
        }
    }
    QDialog::showEvent(event);
}

// Chooses the layout from the height the dialog may take, not the height it has. With 580 pixels
// free on the screen, 532 remain after the margin of 48; at text scale 1.5 the limit is 540, so
// the compact form is used, while at scale 1 the limit is 360 and the normal one stays.
void ChartPdfSelectionDialog::arrange()
{
    // Until showEvent() sets a limit, maximumHeight() is Qt's very large default, so the screen
    // has to bound it. With no screen the large value stands and the normal layout is chosen.
    int available = m_availableHeight.value_or(maximumHeight());
    if (!m_availableHeight) {
        if (const QScreen* screen = this->screen())
            available = std::min(available, screen->availableGeometry().height() - 48);
    }
    m_compact = available < 360 * theme::textScale();
    if (m_compact) {
        // One column, one scroll bar: the list is as tall as its entries.
        m_whole->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The fixed height makes the surface as tall as its whole content, so m_whole does the
        // scrolling and the header moves along with the rows.
        m_list->setFixedHeight(m_list->widget()->sizeHint().height());
    } else {
        m_whole->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Undoes setFixedHeight(), which sets both limits. The list then takes the height left
        // over by header and footer and scrolls by itself.
        m_list->setMinimumHeight(0);
        m_list->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// Works from m_selected, not from the check box, so a click on the row and one on the box take the
// same path. The box has already flipped itself by then, and refresh() sets it to the stored
// state.
void ChartPdfSelectionDialog::toggle(int index)
{
    QSet<int> next = m_selected;
    if (next.contains(index))
        next.remove(index);
    else
        next.insert(index);
    change(std::move(next));
}

void ChartPdfSelectionDialog::toggleAll()
{
    // Any selection is cleared first: with 3 of 5 marked, one press gives none and the next gives
    // all 5. refresh() picks the button's caption by the same test, so caption and action agree.
    change(m_selected.isEmpty() ? QSet<int>(m_indices.begin(), m_indices.end()) : QSet<int>());
}

// The one place where the selection changes after construction. State and display are updated
// before the callback runs, so the callback finds the dialog already consistent. It gets a
// reference to m_selected and should copy the set if it keeps it.
void ChartPdfSelectionDialog::change(QSet<int> next)
{
    m_selected = std::move(next);
    refresh();
    if (m_onChanged)
        m_onChanged(m_selected);
}

void ChartPdfSelectionDialog::refresh()
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    const QString count = QStringLiteral("Zaznaczone: %1 z %2").arg(m_selected.size()).arg(m_indices.size());
    // Focus changes also call refresh(), so the comparison keeps a screen reader from repeating an
    // unchanged count. The name is set before the event, because the reader fetches it in
    // response.
    if (m_count->text() != count) {
        m_count->setText(count);
        m_count->setAccessibleName(count);
        QAccessibleEvent announce(m_count, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&announce);
    }
    m_toggleAll->setText(m_selected.isEmpty() ? QStringLiteral("Zaznacz wszystkie")
                                              : QStringLiteral("Odznacz wszystkie"));
    m_empty->setVisible(m_selected.isEmpty());
    for (const Entry& entry : m_entries) {
        const bool selected = m_selected.contains(entry.index);
        // m_focused is empty while no check box has the focus, and then equals no index.
        const bool focused = m_focused == entry.index;
        entry.check->setChecked(selected);
        entry.unmarked->setVisible(!selected);
        // Focus takes precedence over selection for the border, which also grows from 1 to 3
        // pixels. The background depends on the selection alone, so a focused row still shows
        // whether it is marked.
        const QColor border = focused ? colours.primary : selected ? colours.outline : colours.onSurfaceVariant;
        const QColor background = selected ? colours.surfaceContainerLowest : colours.surfaceContainer;
        entry.frame->setStyleSheet(
            QStringLiteral("QFrame#%1 { border: %2px solid %3; border-radius: 12px; background: %4; }")
                .arg(entry.frame->objectName())
                .arg(focused ? 3 : 1)
                .arg(border.name(), background.name()));
        // Found by the object name given in the constructor; renaming it there would leave the
        // text's colour unchanged here without an error.
        if (auto* text = entry.content->findChild<plenko::MarkupText*>(QStringLiteral("content"))) {
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, selected ? colours.onSurface : colours.onSurfaceVariant);
            text->setPalette(palette);
        }
    }
}

// Compares the watched object with each row, so an event that arrives while the rows are still
// being built matches nothing and passes on.
bool ChartPdfSelectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    for (const Entry& entry : m_entries) {
        if (watched == entry.frame && event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Returning true ends the handling of this release, so it goes neither to the frame
            // nor to its parents. A click the check box takes itself comes through its clicked
            // signal instead.
            toggle(entry.index);
            return true;
        }
        // The focus events are only observed: they still go on to the base class, and the check
        // box handles them as usual.
        if (watched == entry.check && event->type() == QEvent::FocusIn) {
            m_focused = entry.index;
            refresh();
        } else if (watched == entry.check && event->type() == QEvent::FocusOut && m_focused == entry.index) {
            // Cleared only if this row still holds the highlight, so a late focus-out cannot erase
            // the one another row has just received.
            m_focused.reset();
            refresh();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace veskar::chartreport
