/*
 * Lets the user change the settings of a report's questions, with the question list, a preview and
 * the settings side by side or, in a narrow window, one below the other. Selection, marks and
 * drafts live in the model; a click goes there first, and the model's change signal runs
 * rebuild(), which reads the document anew from the services. Key strings describing what a panel
 * shows decide whether it is replaced or kept. refresh() is the way in for changes that come from
 * outside the model. Dialogs that return an answer are awaited in coroutines and check afterwards
 * that their widgets still exist.
 */
#include "features/chart_report/presentation/ChartPdfEditor.h"

#include "features/chart_report/presentation/ChartPdfEditorPanels.h"
#include "features/chart_report/presentation/ChartPdfSelectionDialog.h"
#include "features/chart_report/presentation/ChartPdfThumbnail.h"

#include "features/survey_results/presentation/ResultsKit.h"

#include "shared/dialogs/FileDialogs.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"
#include "shared/theme/TextScale.h"

#include "plenko/Markup.h"
#include "plenko/MarkupText.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veskar::chartreport {

namespace {

// A row or tile that reacts to a click anywhere outside its own buttons.
class ClickFrame : public QFrame
{
public:
    explicit ClickFrame(std::function<void()> onClick)
        : m_onClick(std::move(onClick))
    {
    }

protected:
    // Acts on release and only while the pointer is still inside, so dragging off the row cancels
    // the click. A button or checkbox inside the row takes its own mouse events, which therefore
    // do not arrive here.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onClick && isEnabled() && rect().contains(event->pos()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The object name is part of the style selector, which keeps the border and background off the
// frames inside the card. A card renamed later would lose its look.
QFrame* panelCard(const QString& name)
{
    auto* card = new QFrame;
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 16px; }")
                            .arg(name, theme::StudioAppTheme::colors().outlineVariant.name()));
    return card;
}

QFrame* line()
{
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

QLabel* text(const QString& value, const char* role, const QString& css = {})
{
    auto* label = theme::plainLabel(value, role);
    // Wrapping is on for each label made here; a caller that needs one line, such as the chart
    // type chip, turns it off again.
    label->setWordWrap(true);
    if (!css.isEmpty())
        label->setStyleSheet(css);
    return label;
}

// Survey text for places that show plain text only: the picker's entries and accessible names.
QString plainText(const QString& markup)
{
    return QString::fromStdString(plenko::stripMarkup(markup.toStdString()));
}

// Goes into the names and identities of previews, so a question whose filterIdentity changes gets
// a new preview even though its index and chart type stay the same.
QString filterIdentity(const ReportQuestion& q)
{
    return QString::number(q.filterIdentity);
}

} // namespace

/// The dialog of the marked questions beyond the first three; the chosen index, or none.
QCoro::Task<std::optional<int>> showChartPdfRemainingPreviews(QWidget* parent, ReportSnapshot document,
                                                              QList<int> indices)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    // The dialog is a child of parent and may be destroyed with it while the coroutine is
    // suspended. The pointer then reads null and the deleteLater() at the end is skipped.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("pdf-remaining-dialog"));
    dialog->setWindowTitle(QStringLiteral("Pozostałe zaznaczone pytania"));
    dialog->setMaximumWidth(620);
    auto* column = new QVBoxLayout(dialog);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("Pozostałe zaznaczone pytania"), "titleLarge",
                           QStringLiteral("font-size: 21px; font-weight: 700;")),
                      1);
    auto* close =
        results::iconButton(QStringLiteral("close"), QStringLiteral("Zamknij listę pozostałych pytań"), colours.error);
    close->setObjectName(QStringLiteral("pdf-remaining-close"));
    QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(text(QStringLiteral("Kliknij pytanie, aby powiększyć jego podgląd."), "bodyMedium"));
    column->addSpacing(12);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    body->setFixedWidth(540);
    auto* rows = new QVBoxLayout(body);
    // Lives in the coroutine's frame, so the rows may keep a reference to it while the dialog is
    // awaited. It stays empty when the dialog is closed without a click on a row.
    std::optional<int> chosen;
    for (int index : indices) {
        // An index the document does not have costs a row instead of reading past the end of the
        // list.
        if (index < 0 || index >= document.questions.size())
            continue;
        const ReportQuestion& q = document.questions[index];
        QDialog* owner = dialog;
        // The index is stored before accept(), because accept() finishes the dialog and the
        // waiting coroutine then returns what it finds in chosen.
        auto* entry = new ClickFrame([owner, index, &chosen] {
            chosen = index;
            owner->accept();
        });
        entry->setObjectName(QStringLiteral("pdf-remaining-question-%1").arg(index));
        entry->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(entry);
        row->addWidget(new ChartPdfQuestionThumbnail(q));
        auto* texts = new QVBoxLayout;
        // q.number counts from 0, so number 4 is shown as question 5. The content goes in last,
        // which leaves a "%1" in the survey's own text as it is.
        texts->addWidget(results::markup(QStringLiteral("Pytanie %1: %2").arg(q.number + 1).arg(q.content), 14, 400));
        texts->addWidget(text(chartTypeLabel(q.chartType), "bodySmall"));
        row->addLayout(texts, 1);
        row->addWidget(new icons::IconView(QStringLiteral("open_in_full"), 18, colours.primary));
        // Labels, thumbnail and icon let the mouse through, so a click on them lands on the row.
        // This has to follow the last addWidget() of the row: a child added later would not be
        // covered.
        for (QWidget* child : entry->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        rows->addWidget(entry);
    }
    scroll->setWidget(body);
    column->addWidget(scroll);
    openDismissibleDialog(dialog, parent);
    auto waiting = dialogs::finished(dialog);
    co_await std::move(waiting);
    if (dialog)
        dialog->deleteLater();
    co_return chosen;
}

ChartPdfEditor::ChartPdfEditor(QString templateUid, results::SummaryPeriod period, ChartPdfEditorServices services,
                               QWidget* parent)
    : QWidget(parent)
    , m_templateUid(std::move(templateUid))
    , m_period(std::move(period))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("pdf-editor"));
    EditorActions actions = m_services.actions;
    // Replaces whatever the caller put in askPendingSave with this editor's own dialog. Only the
    // copy given to the model is changed; m_services keeps its actions as they came.
    actions.askPendingSave = [this](QString labels, int marked) { return askPendingSave(std::move(labels), marked); };
    m_model = new ChartPdfEditorModel(std::move(actions), this);
    // A real timer rather than a posted call: it fires after the events already queued (the layout and
    // paint of the change that asked for the preview), so the two do not add up to one long stall.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &ChartPdfEditor::updatePreview);
    // Set before changed is connected, so a signal raised here starts no rebuild. The first
    // rebuild() comes at the end of the constructor, once the layout that buildSkeleton() adds to
    // exists.
    m_model->setKey(m_templateUid, m_period);
    connect(m_model, &ChartPdfEditorModel::changed, this, &ChartPdfEditor::rebuild);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

ChartPdfEditor::~ChartPdfEditor() = default;

void ChartPdfEditor::refresh()
{
    // The report's holders change for every question whose refetch starts or ends: only a change of
    // the document, of "some question is refetched" or of the save's busy flag is worth a rebuild.
    Watched now;
    // A service that was not supplied counts as "no document" or "not busy", so the editor works
    // with a partly filled set of actions.
    now.document = m_services.actions.document ? m_services.actions.document() : std::nullopt;
    now.refetching = m_services.actions.refetching && m_services.actions.refetching();
    now.exportBusy = m_services.actions.exportBusy && m_services.actions.exportBusy();
    // The first call has nothing to compare with and counts as a change of the document, even when
    // there is none.
    const bool documentChanged = !m_watched || m_watched->document != now.document;
    if (m_watched && !documentChanged && m_watched->refetching == now.refetching
        && m_watched->exportBusy == now.exportBusy) {
        // Whether the focused question is being updated is not part of the comparison above. The
        // data panel gets such a change here, without a rebuild.
        if (now.document)
            syncDataPanel(*now.document);
        return;
    }
    // Stored before the rebuild, so a refresh() that arrives while it runs compares with this
    // state and not with the one before.
    m_watched = std::move(now);
    rebuild();
    // Comes after the rebuild: listeners, such as an expanded preview that has to declare itself
    // stale, find the editor already on the new document.
    if (documentChanged)
        emit this->documentChanged();
}

void ChartPdfEditor::refreshUnits()
{
    if (m_data)
        m_data->refreshUnits();
}

void ChartPdfEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only crossing a threshold matters. Below 1040 the panels stand in one column, from 1040 in a
    // row, and from 1280 the side panels get wider. Going from 1100 to 1200 does nothing here,
    // going from 1200 to 1300 rebuilds.
    if ((width() >= 1040) != m_wide || (m_wide && (width() >= 1280) != m_roomy))
        rebuild();
}

// Returns the editor to its empty state when there is no document or no question to show. With the
// pointers null and the keys empty, the next rebuild() that finds a document makes its panels from
// nothing.
void ChartPdfEditor::clearContent()
{
    if (m_preview)
        m_preview->deleteLater();
    if (m_data)
        m_data->deleteLater();
    m_preview = nullptr;
    m_data = nullptr;
    if (m_content != nullptr) {
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = nullptr;
    // A layout inside m_content that goes with it. placePreview() and updatePreview() test it for
    // null, so it must not keep pointing at the old one.
    m_slots = nullptr;
    m_navigation = nullptr;
    m_inspector = nullptr;
    m_navigationKey.clear();
    m_inspectorKey.clear();
    m_previewIdentity.clear();
    m_dataIdentity.clear();
    m_inspectorTop = nullptr;
    m_inspectorBottom = nullptr;
}

// Makes the outer frame for the arrangement in m_wide, which the caller must have set before.
// Navigation and inspector go down with the old frame; their null pointers and empty keys tell
// rebuild() to make them again for the new m_slots.
void ChartPdfEditor::buildSkeleton()
{
    // Keep the preview and the data panel across a change of arrangement while their identities stay.
    if (m_preview)
        m_preview->setParent(nullptr);
    if (m_data)
        m_data->setParent(nullptr);
    if (m_content != nullptr) {
        // Out of the tree at once, deleted later: the click that got here may come from inside it.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_navigation = nullptr;
    m_inspector = nullptr;
    m_navigationKey.clear();
    m_inspectorKey.clear();
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    if (m_wide) {
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        // m_slots is a row here and a column in the narrow case, and the other methods use it
        // without asking which. In both, the order is navigation at 0, preview at 1, inspector at
        // 2.
        m_slots = row;
    } else {
        auto* outer = new QVBoxLayout(m_content);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("pdf-editor-scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setSpacing(14);
        scroll->setWidget(body);
        // This column sits in the body of a scroll area, so the three panels scroll together,
        // whereas the row above leaves scrolling to the panels themselves.
        m_slots = column;
    }
}

// Puts fresh where old stands in the layout, or inserts it at position when old is null or not in
// there. position and stretch count only for the insertion. Passing the same widget as old and
// fresh deletes nothing.
void ChartPdfEditor::place(QBoxLayout* into, QWidget* old, QWidget* fresh, int position, int stretch)
{
    if (old != fresh && old != nullptr && into->indexOf(old) >= 0)
        delete into->replaceWidget(old, fresh);
    else if (into->indexOf(fresh) < 0)
        into->insertWidget(position, fresh, stretch);
    if (old != fresh && old != nullptr) {
        // Out of the tree at once, deleted later: the click that got here may come from inside it.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    fresh->show();
}

// Brings the widgets in line with the document and the model. It notes focus and scroll positions
// first, because replacing panels loses them, then handles frame, navigation, preview and settings
// in that order, and gives focus and scrolling back at the end.
void ChartPdfEditor::rebuild()
{
    // Calls made below can lead back here through the model's change signal, and a nested run
    // would replace widgets the outer one still holds. A return added below this point has to
    // reset the flag, or later rebuilds would be ignored.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    // Typing in the data panel changes the editor's drafts: keep the caret where it was.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // A row, button or check of a rebuilt panel gets the focus back by its identity, with its ring
    // when the keyboard had put it there; the lists keep their scroll positions.
    QString focusedName;
    bool keyboardFocus = false;
    QHash<QString, int> scrolled;
    if (m_content != nullptr) {
        if (focused && m_content->isAncestorOf(focused) && !(m_data && m_data->isAncestorOf(focused))) {
            focusedName = focused->objectName();
            for (QWidget* w = focused; w != nullptr && w != m_content; w = w->parentWidget()) {
                // The search goes from the focused widget up through its ancestors, and the
                // nearest one with an outline among its direct children decides. Without one, the
                // focus counts as set by the mouse.
                if (auto* ring = w->findChild<FocusOutline*>(QString(), Qt::FindDirectChildrenOnly)) {
                    keyboardFocus = ring->isShown();
                    break;
                }
            }
        }
        // Only named areas are noted, as the name is what links an old area to its successor.
        // Those inside the data panel are left out, since that panel is carried over or replaced
        // by its own rules.
        for (QScrollArea* area : m_content->findChildren<QScrollArea*>()) {
            if (!area->objectName().isEmpty() && !(m_data && m_data->isAncestorOf(area)))
                scrolled.insert(area->objectName(), area->verticalScrollBar()->value());
        }
    }
    // From here the focus is split in two: focused remains only for a widget inside the data
    // panel, focusedElsewhere only for one outside it. Both turn null by themselves if their
    // widget is deleted on the way.
    const QPointer<QWidget> focusedElsewhere =
        focused && !(m_data && m_data->isAncestorOf(focused)) ? focused : nullptr;
    if (focused && !(m_data && m_data->isAncestorOf(focused)))
        focused = nullptr;
    const std::optional<ReportSnapshot> found =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    // A document without questions is treated like no document. Everything below relies on at
    // least one question, for instance when it reads the current one by index.
    if (!found || found->questions.isEmpty()) {
        clearContent();
        m_rebuilding = false;
        return;
    }
    const ReportSnapshot& doc = *found;
    // The model hears of the document before the previewed indices, the lock and the keys are read
    // from it, so they all refer to the questions used here.
    m_model->documentSeen(doc);
    const int count = int(doc.questions.size());
    const QList<int> previewed = m_model->previewedIndices(count);
    const bool wide = width() >= 1040;
    if (m_content == nullptr || wide != m_wide) {
        m_wide = wide;
        buildSkeleton();
    }
    m_roomy = width() >= 1280;
    // The part of the text scale above 1, held between 0 and 1, which widens the side panels by up
    // to 80. At a scale of 1.25, t is 0.25 and the navigation of a roomy window gets 280 + 20 =
    // 300. Scales below 1 do not narrow the panels.
    const double t = std::clamp(theme::textScale() - 1, 0.0, 1.0);
    const bool locked = m_model->isLocked();

    // Each panel is rebuilt only when what it shows changed; the lock only greys it.
    const QString navigationKey = this->navigationKey(doc, previewed);
    if (navigationKey != m_navigationKey || !m_navigation) {
        QWidget* fresh = m_wide ? buildNavigation(doc, previewed) : buildNarrowNavigation(doc, previewed);
        place(m_slots, m_navigation, fresh, 0, 0);
        m_navigation = fresh;
        m_navigationKey = navigationKey;
    }
    // findChild() looks below m_navigation, not at it. In the narrow block it finds the card, and
    // the picker above keeps its own enabled state; in the wide arrangement the card is
    // m_navigation itself and the else branch applies.
    if (auto* card = m_navigation->findChild<QWidget*>(QStringLiteral("pdf-question-navigation")))
        card->setEnabled(!locked);
    else
        m_navigation->setEnabled(!locked);
    if (m_wide)
        m_navigation->setFixedWidth(int((m_roomy ? 280 : 250) + 80 * t));

    // The first preview is made at once, so the middle is not left empty. A later one waits for
    // the timer while the old page stays in view; starting a timer that is already running
    // restarts it, so several quick changes end in one new preview.
    if (!m_preview) {
        const QString identity = previewIdentity(doc, previewed);
        m_preview = makePreview(doc, previewed, identity);
        m_previewIdentity = identity;
    } else if (previewIdentity(doc, previewed) != m_previewIdentity) {
        m_previewTimer->start();
    }
    placePreview();

    // The settings panel in three parts, each made again only when what it shows changed: the type
    // choice above, the data panel in the middle, the actions below.
    const std::optional<double> height = m_wide ? std::optional<double>(this->height()) : std::nullopt;
    // The height enters only through the density it leads to, so resizing within the same density
    // keeps the shell and everything in it.
    const QString shellKey = QStringLiteral("%1|%2|%3")
                                 .arg(m_wide)
                                 .arg(theme::textScale())
                                 .arg(int(inspectorDensity(height, 14 * theme::textScale())));
    if (shellKey != m_inspectorKey || !m_inspector) {
        // Taken out before the old shell goes: as a child of the shell the data panel would be
        // deleted with it, along with what is being typed there.
        if (m_data)
            m_data->setParent(nullptr);
        QWidget* fresh = buildInspectorShell(height);
        place(m_slots, m_inspector, fresh, 2, 0);
        m_inspector = fresh;
        m_inspectorKey = shellKey;
        // Both parts belonged to the old shell and are deleted with it. Null pointers keep place()
        // from touching them and force new ones into the layouts that buildInspectorShell() has
        // just set.
        m_inspectorTop = nullptr;
        m_inspectorBottom = nullptr;
        m_topKey.clear();
        m_bottomKey.clear();
    }
    const QString topKey = inspectorKey(doc, height);
    if (topKey != m_topKey || !m_inspectorTop) {
        QWidget* fresh = buildInspectorTop(doc, !m_wide, height);
        place(m_inspectorColumn, m_inspectorTop, fresh, 0, 0);
        m_inspectorTop = fresh;
        m_topKey = topKey;
    }
    // The status line is not greyed: it says what the lock is doing.
    for (QWidget* child : m_inspectorTop->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->objectName() != QLatin1String("pdf-edit-status"))
            child->setEnabled(!locked);
    }
    renderStatus(doc);
    // Below a height of 700 the panel is compact. Without a height, as in the narrow arrangement,
    // it is not.
    ChartPdfQuestionDataPanel* panel = dataPanel(doc, height && *height < 700);
    if (m_inspectorColumn->indexOf(panel) < 0) {
        // The panel before it (another question or a new start) went with deleteLater().
        for (int i = 0; i < m_inspectorColumn->count(); ++i) {
            if (auto* other = qobject_cast<ChartPdfQuestionDataPanel*>(m_inspectorColumn->itemAt(i)->widget())) {
                m_inspectorColumn->removeWidget(other);
                other->hide();
                break;
            }
        }
        // Index 1 lies between the type choice at 0 and the stretch that buildInspectorShell() put
        // at the end of the column.
        m_inspectorColumn->insertWidget(1, panel);
        panel->show();
    }
    const QString bottomKey = this->bottomKey(doc);
    if (bottomKey != m_bottomKey || !m_inspectorBottom) {
        QWidget* fresh = buildInspectorBottom(doc);
        // The actions go into the outer layout, below the settings. Where the settings scroll, the
        // buttons therefore stay in view.
        place(m_inspectorOuter, m_inspectorBottom, fresh, m_inspectorOuter->count(), 0);
        m_inspectorBottom = fresh;
        m_bottomKey = bottomKey;
    } else {
        renderInspectorBottom(m_inspectorBottom, doc);
    }
    if (m_wide)
        m_inspector->setFixedWidth(int((m_roomy ? 340 : 310) + 80 * t));

    m_content->show();
    // Moving the data panel from one shell to another can cost its field the focus. It is set
    // again only in that case, so a field that still has it is left undisturbed.
    if (focused && QApplication::focusWidget() != focused)
        focused->setFocus();
    QPointer<QWidget> refocused;
    // Only names with the editor's own prefix are looked up again. An empty name would match the
    // first widget found, and an inner widget of Qt may share its name with many others.
    if (!focusedName.startsWith(QStringLiteral("pdf-")))
        focusedName.clear();
    // Only a widget of a replaced panel lost the focus; one of a kept panel still has it.
    if (!focusedName.isEmpty() && !(focusedElsewhere && m_content->isAncestorOf(focusedElsewhere))) {
        refocused = m_content->findChild<QWidget*>(focusedName);
        // isVisibleTo() asks whether the widget would show if the editor did, so the answer also
        // holds while the editor itself is hidden.
        if (refocused && refocused->isEnabled() && refocused->isVisibleTo(this))
            refocused->setFocus(keyboardFocus ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    // Scroll ranges are known only once the layouts have run.
    QPointer<QWidget> content = m_content;
    // The editor as context cancels the call if it is destroyed first, and the null test covers
    // content deleted in the meantime.
    QTimer::singleShot(0, this, [content, scrolled, refocused] {
        if (!content)
            return;
        for (QScrollArea* area : content->findChildren<QScrollArea*>()) {
            if (auto kept = scrolled.constFind(area->objectName()); kept != scrolled.cend())
                area->verticalScrollBar()->setValue(*kept);
            // Comes after the old scroll position is back: the area then moves only as far as
            // needed to bring the focused row into view, with 8 to spare above or below.
            if (refocused && area->widget() != nullptr && area->widget()->isAncestorOf(refocused))
                area->ensureWidgetVisible(refocused, 0, 8);
        }
    });
    m_rebuilding = false;
}

// Holds what the navigation draws. A value that buildNavigation() or buildNarrowNavigation()
// starts to show has to be added here as well, or the panel stays as it is when that value
// changes.
QString ChartPdfEditor::navigationKey(const ReportSnapshot& doc, const QList<int>& previewed) const
{
    QStringList parts{QString::number(m_wide), QString::number(theme::textScale())};
    for (const ReportQuestion& q : doc.questions)
        parts << QString::number(q.number) << q.content << chartTypeName(q.chartType);
    for (int i : previewed)
        parts << QStringLiteral("p%1").arg(i);
    for (int i : m_model->marked())
        parts << QStringLiteral("m%1").arg(i);
    if (!m_wide) {
        // The narrow picker: its current entry and whether the save runs.
        parts << QStringLiteral("c%1").arg(m_model->currentIndex(int(doc.questions.size())))
              << QString::number(m_services.actions.exportBusy && m_services.actions.exportBusy());
    }
    // The separator is a control character, so it does not get mixed up with ordinary text. Joined
    // without one, the parts "1" and "23" would give the same key as "12" and "3".
    return parts.join(QChar(0x1f));
}

// Covers only the upper part of the settings; the data panel compares its inputs and the buttons
// have bottomKey(). The status text is not in it, because renderStatus() changes that label in
// place.
QString ChartPdfEditor::inspectorKey(const ReportSnapshot& doc, std::optional<double> height) const
{
    const int count = int(doc.questions.size());
    const int current = m_model->currentIndex(count);
    const ReportQuestion& q = doc.questions[current];
    const QList<int> marked = m_model->markedSorted();
    QStringList parts{QString::number(m_wide),
                      QString::number(theme::textScale()),
                      QString::number(int(inspectorDensity(height, 14 * theme::textScale()))),
                      QString::number(current),
                      QString::number(q.number),
                      q.content,
                      chartTypeName(q.chartType),
                      QString::number(m_model->undoTypes().isEmpty()),
                      m_model->draftType() ? chartTypeName(*m_model->draftType()) : QStringLiteral("-")};
    // The number goes in beside the index, since the subject line names the number of a single
    // marked question. value() gives a default question for an index that the document lacks.
    for (int i : marked)
        parts << QStringLiteral("m%1:%2").arg(i).arg(doc.questions.value(i).number);
    return parts.join(QChar(0x1f));
}

// Runs on each full rebuild, as the status can change while inspectorKey() stays the same. The
// label is found by its name, so it must keep the one given in buildInspectorTop().
void ChartPdfEditor::renderStatus(const ReportSnapshot& doc)
{
    auto* label = m_inspectorTop ? m_inspectorTop->findChild<QLabel*>(QStringLiteral("pdf-edit-status")) : nullptr;
    if (label == nullptr)
        return;
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    // The same rule picks the colour in buildInspectorTop(); the two have to change together, or
    // the label switches colour right after it is made.
    const bool pending = m_model->pendingEdits(doc).any() && !m_model->isApplying();
    const QString text = statusText(doc);
    const QString css = QStringLiteral("color: %1;")
                            .arg(pending ? colours.onTertiaryContainer.name() : colours.onSurfaceVariant.name());
    if (label->text() != text)
        label->setText(text);
    // Setting a style sheet makes Qt style the widget afresh even when the text is the same, hence
    // the comparison.
    if (label->styleSheet() != css)
        label->setStyleSheet(css);
}

// The first match wins. A running apply hides the pending edits, pending edits hide the model's
// last message, and only when there is none of these does a hint follow, which depends on whether
// questions are marked.
QString ChartPdfEditor::statusText(const ReportSnapshot& doc) const
{
    if (m_model->isApplying())
        return QStringLiteral("Stosowanie ustawień do zaznaczonych pytań…");
    if (const PendingEdits pending = m_model->pendingEdits(doc); pending.any())
        return QStringLiteral("Do zastosowania: %1. Kliknij „Zastosuj”.").arg(pending.labels());
    if (m_model->statusMessage())
        return *m_model->statusMessage();
    if (m_model->marked().isEmpty())
        return QStringLiteral("Wybór od razu zmienia to pytanie.");
    return QStringLiteral("Wybierz ustawienia i kliknij „Zastosuj”.");
}

// Of the marks, only their presence counts, because it decides whether there is an apply button.
// Going from 0 to 1 mark makes new buttons; going from 1 to 5 only renders the old ones. The text
// scale counts as it decides between a row and a column of buttons.
QString ChartPdfEditor::bottomKey(const ReportSnapshot&) const
{
    const int m = int(m_model->marked().size());
    return QStringList{QString::number(m_wide), QString::number(theme::textScale()), QString::number(m >= 1)}.join(
        QChar(0x1f));
}

QWidget* ChartPdfEditor::buildNarrowNavigation(const ReportSnapshot& doc, const QList<int>& previewed)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const int current = m_model->currentIndex(int(doc.questions.size()));
    // The picker chooses the current question and is there only while nothing is marked. With
    // marks, the preview follows the marks instead.
    if (m_model->marked().isEmpty()) {
        column->addWidget(text(QStringLiteral("Pytanie w podglądzie"), "labelLarge"));
        auto* picker = new QuestionPicker;
        picker->setObjectName(QStringLiteral("pdf-question-selector-%1").arg(current));
        for (const ReportQuestion& q : doc.questions)
            picker->addQuestion(QStringLiteral("%1. %2").arg(q.number + 1).arg(q.content));
        picker->setCurrentIndex(current);
        picker->setMaxVisibleItems(12);
        picker->setAccessibleName(QStringLiteral("Pytanie w podglądzie"));
        // exportBusy is part of navigationKey() in the narrow arrangement, so this block is made
        // again, with the right state, when a save starts or ends.
        picker->setEnabled(!(m_services.actions.exportBusy && m_services.actions.exportBusy()));
        // activated is raised by the user's choice and not by setCurrentIndex(), so showing the
        // model's current question does not select it again.
        connect(picker, &QComboBox::activated, this, [this](int i) { m_model->select(i); });
        column->addWidget(picker);
    }
    QWidget* navigation = buildNavigation(doc, previewed);
    // Inside the scrolled column the list would otherwise claim room for all its rows. The set
    // height gives it a scroll range of its own.
    navigation->setFixedHeight(360);
    auto* section = new ExpandableSection(QStringLiteral("Zaznacz pytania (%1)").arg(m_model->marked().size()),
                                          navigation, m_selectionOpen);
    section->setObjectName(QStringLiteral("pdf-selection-list"));
    section->header()->setObjectName(QStringLiteral("pdf-selection-list-header"));
    // Kept in the editor because each change of the navigation makes a new section, which would
    // otherwise forget whether it was open.
    connect(section, &ExpandableSection::toggled, this, [this](bool open) { m_selectionOpen = open; });
    column->addWidget(section);
    return block;
}

QWidget* ChartPdfEditor::buildNavigation(const ReportSnapshot& doc, const QList<int>& previewed)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    // The lock greys the whole card (rebuild()); what is built here ignores it.
    const bool enabled = true;
    const int count = int(doc.questions.size());
    auto* card = panelCard(QStringLiteral("pdf-question-navigation"));
    auto* column = new QVBoxLayout(card);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("Wybierz pytanie"), "titleMedium",
                           QStringLiteral("font-size: 16px; font-weight: 700;")),
                      1);
    header->addWidget(text(QString::number(count), "bodySmall"));
    column->addLayout(header);
    // The two buttons wrap onto a second line when the panel is narrow rather than being cut off.
    auto* buttonRow = new QWidget;
    auto* buttons = new theme::FlowLayout(8, 4, buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* all = new QPushButton(QStringLiteral("Zaznacz wszystkie"));
    all->setObjectName(QStringLiteral("pdf-select-all"));
    all->setProperty("variant", QStringLiteral("text"));
    all->setEnabled(enabled && m_model->marked().size() < count);
    connect(all, &QPushButton::clicked, this, [this, count] { m_model->markAll(count); });
    buttons->addWidget(all);
    auto* none = new QPushButton(QStringLiteral("Odznacz wszystkie"));
    none->setObjectName(QStringLiteral("pdf-clear-selection"));
    none->setProperty("variant", QStringLiteral("text"));
    none->setEnabled(enabled && !m_model->marked().isEmpty());
    connect(none, &QPushButton::clicked, this, [this] { m_model->unmarkAll(); });
    buttons->addWidget(none);
    column->addWidget(buttonRow);
    column->addWidget(line());
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pdf-question-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    rows->setSpacing(6);
    // Decides what a click on a row does: with marks it opens the expanded preview, without them
    // it makes the question the current one. The value is captured by the rows and stays right
    // because a change of the marks changes navigationKey() and so makes new rows.
    const bool grouped = !m_model->marked().isEmpty();
    QStringList rowNames;
    // Collected before the first row is made, since each row's key handler gets the names of all
    // rows together with its own index.
    for (int i = 0; i < count; ++i)
        rowNames << QStringLiteral("pdf-question-%1").arg(i);
    QColor focusTint = colours.primary;
    focusTint.setAlphaF(0.18);
    for (int i = 0; i < count; ++i) {
        const ReportQuestion& q = doc.questions[i];
        const bool shown = previewed.contains(i);
        auto activate = [this, i, grouped] {
            if (grouped)
                showQuestionPreview(i);
            else
                m_model->select(i);
        };
        auto* row = new ClickFrame(activate);
        row->setObjectName(rowNames[i]);
        row->setFocusPolicy(Qt::StrongFocus);
        // Gets the same action as the mouse click, so keyboard and mouse cannot drift apart when
        // the action changes.
        new RowKeys(row, rowNames, i, activate);
        QColor border = colours.primary;
        border.setAlphaF(0.3);
        // The row's name in the selector keeps the style off the frames within the row. The border
        // needs the form with alpha; a plain name() would drop its 0.3 and draw it solid.
        row->setStyleSheet(
            shown
                ? QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                      .arg(row->objectName(), colours.primaryContainer.name(), border.name(QColor::HexArgb))
                : QStringLiteral("QFrame#%1 { background: transparent; border-radius: 10px; }").arg(row->objectName()));
        auto* layout = new QHBoxLayout(row);
        auto* mark = new QCheckBox;
        mark->setObjectName(QStringLiteral("pdf-mark-question-%1").arg(i));
        mark->setChecked(m_model->marked().contains(i));
        mark->setAccessibleName(
            QStringLiteral("Pytanie %1: uwzględnij we wspólnej zmianie ustawień").arg(q.number + 1));
        mark->setToolTip(QStringLiteral("Zaznacz pytanie %1 do wspólnej zmiany ustawień").arg(q.number + 1));
        // clicked comes from a click and not from setChecked(), so showing the model's state does
        // not toggle it. The mark itself is kept in the model, and the box is made anew from it.
        connect(mark, &QCheckBox::clicked, this, [this, i] { m_model->toggle(i); });
        layout->addWidget(mark, 0, Qt::AlignTop);
        layout->addWidget(new ChartPdfQuestionThumbnail(q), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(text(QStringLiteral("Pytanie %1").arg(q.number + 1), "titleSmall",
                              QStringLiteral("font-weight: 700;")));
        if (shown)
            texts->addWidget(text(QStringLiteral("W podglądzie"), "labelMedium", QStringLiteral("font-weight: 600;")));
        auto* content = results::markup(q.content, 14, 400);
        texts->addWidget(content);
        auto* chip = text(chartTypeLabel(q.chartType), "labelMedium",
                          QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 1px 6px;")
                              .arg(colours.outlineVariant.name()));
        chip->setWordWrap(false);
        texts->addWidget(chip, 0, Qt::AlignLeft);
        layout->addLayout(texts, 1);
        // Both texts go in through one arg() call, which fills its places in a single pass. A "%3"
        // in the question's own text is therefore not replaced by the chart type.
        row->setAccessibleName(QStringLiteral("Pokaż w podglądzie pytanie %1: %2. %3")
                                   .arg(q.number + 1)
                                   .arg(plainText(q.content), chartTypeLabel(q.chartType)));
        FocusOutline::wrap(row, focusTint);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(line());
    auto* footer = text(QStringLiteral("Zaznaczone: %1 z %2").arg(m_model->marked().size()).arg(count), "bodyMedium");
    footer->setObjectName(QStringLiteral("pdf-navigation-count"));
    // The announcement below tells assistive tools that the name changed, so the name has to carry
    // the same count as the visible text.
    footer->setAccessibleName(footer->text());
    column->addWidget(footer);
    // A live region: the count is announced when the marking changes, not on every rebuild.
    if (m_announcedMarks != m_model->marked().size()) {
        m_announcedMarks = int(m_model->marked().size());
        QAccessibleEvent announce(footer, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&announce);
    }
    return card;
}

// Gathers what the data panel shows into one value, so that callers can tell with a single
// comparison whether the panel has anything to render.
DataPanelInputs ChartPdfEditor::dataPanelInputs(const ReportSnapshot& doc, bool compact) const
{
    const int count = int(doc.questions.size());
    // Needs at least one question: with a count of 0 the upper bound would be -1, below the lower
    // one, which std::clamp does not allow. Both callers' paths rule out an empty document first.
    const int focus = std::clamp(m_model->focusIndex(count), 0, count - 1);
    DataPanelInputs in;
    in.document = doc;
    in.questionIndex = focus;
    in.groupFilter = m_model->draftFilter();
    in.groupUnits = m_model->draftUnits();
    in.selectedQuestions = m_model->marked();
    in.compact = compact;
    in.enabled = !m_model->isLocked();
    in.updating = m_services.questionUpdating && m_services.questionUpdating(focus);
    in.exportBusy = m_services.actions.exportBusy && m_services.actions.exportBusy();
    return in;
}

void ChartPdfEditor::syncDataPanel(const ReportSnapshot& doc)
{
    if (!m_data || doc.questions.isEmpty())
        return;
    // The compact flag is carried over from the panel, since the height it depends on is worked
    // out only in rebuild().
    DataPanelInputs in = dataPanelInputs(doc, m_data->inputs().compact);
    if (in.questionIndex != m_data->inputs().questionIndex)
        return; // another question: the next rebuild makes its panel
    if (!(in == m_data->inputs()))
        m_data->setInputs(std::move(in));
}

// Returns the kept panel or a new one, depending on template, question index and data revision.
// For a template "u1", index 2 and revision 5 the identity is "pdf-data-u1-2-5"; a draft being
// typed does not alter it, so the fields survive, while another index or revision starts a new
// panel.
ChartPdfQuestionDataPanel* ChartPdfEditor::dataPanel(const ReportSnapshot& doc, bool compact)
{
    DataPanelInputs in = dataPanelInputs(doc, compact);
    const QString identity =
        QStringLiteral("pdf-data-%1-%2-%3").arg(m_templateUid).arg(in.questionIndex).arg(m_model->dataRevision());
    if (m_data && identity == m_dataIdentity) {
        // Typing a date changes the drafts: the panel renders again only when its inputs differ.
        if (!(in == m_data->inputs()))
            m_data->setInputs(std::move(in));
        return m_data;
    }
    // Only marked for deletion here. It still stands in the inspector's column until rebuild()
    // takes it out, just before the new panel goes in.
    if (m_data)
        m_data->deleteLater();
    DataPanelServices services = m_services.dataPanel;
    // The callbacks live in the panel, which is without a parent while it moves between shells and
    // so is not tied to the editor's lifetime. They look the model up through a pointer that turns
    // null with it.
    QPointer<ChartPdfEditorModel> model(m_model);
    // Drafts travel from the panel to the model and come back as inputs through dataPanelInputs().
    // The blocked state is read again in renderInspectorBottom(), where it disables applying and
    // saving.
    services.onDraftStateChanged = [model](bool blocking) {
        if (model)
            model->setDataBlocked(blocking);
    };
    services.onDatesDraftChanged = [model](std::optional<ReportFilter> filter) {
        if (model)
            model->setDatesDraft(std::move(filter));
    };
    services.onUnitsDraftChanged = [model](std::optional<QList<ReportUnit>> units) {
        if (model)
            model->setUnitsDraft(std::move(units));
    };
    // Made without a parent; rebuild() gives it one by inserting it into the inspector's column.
    m_data = new ChartPdfQuestionDataPanel(std::move(in), std::move(services));
    m_dataIdentity = identity;
    return m_data;
}

// Besides returning the card, it points m_inspectorOuter and m_inspectorColumn at the new card's
// layouts. The old card's layouts are out of use from then on, so the caller has to fill the new
// ones.
QWidget* ChartPdfEditor::buildInspectorShell(std::optional<double> height)
{
    auto* card = panelCard(QStringLiteral("pdf-inspector"));
    m_inspectorOuter = new QVBoxLayout(card);
    auto* settings = new QWidget;
    m_inspectorColumn = new QVBoxLayout(settings);
    m_inspectorColumn->setContentsMargins(0, 0, 0, 0);
    // Stays the last item: the type choice and the data panel are inserted before it, and it takes
    // up the height they leave free.
    m_inspectorColumn->addStretch(1);
    if (height) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("pdf-inspector-scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(settings);
        m_inspectorOuter->addWidget(scroll, 1);
    } else {
        m_inspectorOuter->addWidget(settings);
    }
    return card;
}

QWidget* ChartPdfEditor::buildInspectorTop(const ReportSnapshot& doc, bool narrow, std::optional<double> height)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    const int count = int(doc.questions.size());
    const ReportQuestion& current = doc.questions[m_model->currentIndex(count)];
    // The lock greys this part as a whole (rebuild()); what is built here ignores it.
    const bool enabled = true;
    const QList<int> marked = m_model->markedSorted();
    const int m = int(marked.size());
    const PendingEdits pending = m_model->pendingEdits(doc);
    const double scaled = 14 * theme::textScale();
    const InspectorDensity density = inspectorDensity(height, scaled);

    auto* settings = new QWidget;
    auto* column = new QVBoxLayout(settings);
    column->setContentsMargins(0, 0, 0, 0);

    // Two or more marks are given as a count, one mark by its question's number, none by the
    // current question's. With one mark on number 6 the text speaks of question 7, because numbers
    // count from 0.
    const QString subject = m >= 2
                                ? QStringLiteral("Zmieniasz ustawienia %1 pytań").arg(m)
                                : QStringLiteral("Zmieniasz ustawienia pytania %1")
                                      .arg((m == 1 ? doc.questions.value(marked.first()).number : current.number) + 1);
    const QString status = statusText(doc);

    // Made before its place is settled: without marks it joins the title, with marks the line of
    // the selection button. Just one of the two branches below takes it, and null means there is
    // nothing to undo.
    QPushButton* undo = nullptr;
    if (!m_model->undoTypes().isEmpty()) {
        undo = new QPushButton(QStringLiteral("Cofnij"));
        undo->setObjectName(QStringLiteral("pdf-undo"));
        undo->setIcon(icons::icon(QStringLiteral("undo"), colours.primary));
        undo->setProperty("variant", QStringLiteral("text"));
        undo->setEnabled(enabled);
        connect(undo, &QPushButton::clicked, this, [this] { m_model->undo(); });
    }
    auto* title = new QHBoxLayout;
    title->addWidget(text(QStringLiteral("Ustawienia pytania"), "titleLarge",
                          QStringLiteral("font-size: 18px; font-weight: 700;")),
                     1);
    if (m == 0 && undo != nullptr)
        title->addWidget(undo);
    column->addLayout(title);
    if (m == 0) {
        auto* subjectLabel = text(subject, "titleSmall", QStringLiteral("font-weight: 600;"));
        subjectLabel->setObjectName(QStringLiteral("pdf-subject"));
        column->addWidget(subjectLabel);
    } else {
        auto* line = new QHBoxLayout;
        auto* show = new QPushButton(subject + QStringLiteral(" — pokaż listę"));
        show->setObjectName(QStringLiteral("pdf-show-selection"));
        show->setIcon(icons::icon(QStringLiteral("checklist"), colours.primary));
        show->setProperty("variant", QStringLiteral("text"));
        show->setEnabled(enabled);
        connect(show, &QPushButton::clicked, this, &ChartPdfEditor::showSelection);
        line->addWidget(show, 1);
        if (undo != nullptr)
            line->addWidget(undo);
        column->addLayout(line);
    }
    auto* statusLabel = text(status, "bodyMedium",
                             QStringLiteral("color: %1;")
                                 .arg(pending.any() && !m_model->isApplying() ? colours.onTertiaryContainer.name()
                                                                              : colours.onSurfaceVariant.name()));
    statusLabel->setObjectName(QStringLiteral("pdf-edit-status"));
    column->addWidget(statusLabel);
    if (narrow && m == 0)
        column->addWidget(results::markup(current.content, 14, 600));

    // A drafted type wins over the current question's own, so the user's choice stays highlighted
    // while it waits to be applied.
    const ReportChartType selected = m_model->draftType().value_or(current.chartType);
    QStringList typeNames;
    for (ReportChartType type : typeChoiceOrder())
        typeNames << QStringLiteral("pdf-type-") + chartTypeName(type);
    QColor focusTint = colours.primary;
    focusTint.setAlphaF(0.18);
    auto* typeRows = new QWidget;
    auto* typeColumn = new QVBoxLayout(typeRows);
    typeColumn->setContentsMargins(0, 0, 0, 0);
    typeColumn->setSpacing(2);
    column->addWidget(typeRows);
    for (ReportChartType type : typeChoiceOrder()) {
        auto* row = new TypeChoiceRow(type, density, type == selected);
        row->setEnabled(enabled);
        connect(row, &QPushButton::clicked, this, [this, type] { m_model->chooseType(type); });
        // count() is read before the row is added and so equals the row's own index, 0 for the
        // first, in step with typeNames. With addWidget() moved above this line each index would
        // be one too high.
        new RowKeys(row, typeNames, int(typeColumn->count()), [this, type] { m_model->chooseType(type); });
        typeColumn->addWidget(row);
        FocusOutline::wrap(row, focusTint);
    }
    column->addSpacing(density == InspectorDensity::roomy ? 20 : 8);
    return settings;
}

// Creates the buttons but leaves their changing texts and states to renderInspectorBottom(), which
// finds them by object name. A button renamed only here would no longer be updated.
QWidget* ChartPdfEditor::buildInspectorBottom(const ReportSnapshot& doc)
{
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    const int m = int(m_model->marked().size());
    auto* bottom = new QWidget;
    auto* outer = new QVBoxLayout(bottom);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* blockedHint = text(QString(), "bodySmall");
    blockedHint->setObjectName(QStringLiteral("pdf-data-blocked"));
    outer->addWidget(blockedHint);
    if (m >= 1) {
        auto* apply = new QPushButton;
        apply->setObjectName(QStringLiteral("pdf-apply-selected"));
        apply->setIcon(icons::icon(QStringLiteral("check"), Qt::white));
        apply->setProperty("variant", QStringLiteral("filled"));
        connect(apply, &QPushButton::clicked, this, [this] { (void)m_model->applySelected(); });
        outer->addWidget(apply);
    }
    // At 14 times the text scale, 17.5 is passed just above a scale of 1.25. From there the two
    // buttons stand one below the other; at exactly 1.25 they still share a row.
    auto* buttons = new QBoxLayout(14 * theme::textScale() > 17.5 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    auto* nextButton = new QPushButton(QStringLiteral("Pokaż następne"));
    nextButton->setObjectName(QStringLiteral("pdf-next-question"));
    nextButton->setIcon(icons::icon(QStringLiteral("chevron_right"), colours.primary));
    // Only swaps the sides within the button, which puts the arrow after the text.
    nextButton->setLayoutDirection(Qt::RightToLeft);
    nextButton->setProperty("variant", QStringLiteral("outlined"));
    connect(nextButton, &QPushButton::clicked, this, &ChartPdfEditor::runNext);
    buttons->addWidget(nextButton, 5);
    auto* save = new QPushButton;
    save->setObjectName(QStringLiteral("pdf-save"));
    save->setIcon(icons::icon(QStringLiteral("download"), Qt::white));
    save->setProperty("variant", QStringLiteral("filled"));
    connect(save, &QPushButton::clicked, this, [this] { (void)m_model->save(); });
    buttons->addWidget(save, 6);
    outer->addLayout(buttons);
    renderInspectorBottom(bottom, doc);
    return bottom;
}

void ChartPdfEditor::renderInspectorBottom(QWidget* bottom, const ReportSnapshot& doc)
{
    // Texts and states only: the buttons stay, so a change of a flag costs no new widgets.
    const bool enabled = !m_model->isLocked();
    const bool refetching = m_services.actions.refetching && m_services.actions.refetching();
    const bool blocked = m_model->isDataBlocked();
    if (auto* hint = bottom->findChild<QLabel*>(QStringLiteral("pdf-data-blocked"))) {
        // Without marks, blocked data stands in the way of saving; with marks, it stands in the
        // way of applying. The hint names the step that applies.
        hint->setText(m_model->marked().isEmpty()
                          ? QStringLiteral("Zastosuj dane lub anuluj ich edycję przed zapisem.")
                          : QStringLiteral("Popraw daty lub wybierz jednostki przed zastosowaniem."));
        hint->setVisible(blocked);
    }
    if (auto* apply = bottom->findChild<QPushButton*>(QStringLiteral("pdf-apply-selected"))) {
        apply->setText(m_model->isApplying() ? QStringLiteral("Stosowanie ustawień…")
                                             : QStringLiteral("Zastosuj do zaznaczonych pytań"));
        // Applying needs pending edits, unblocked data and no refetch in progress. Saving below
        // has no test for pending edits, because the model can ask about them through
        // askPendingSave().
        apply->setEnabled(enabled && m_model->pendingEdits(doc).any() && !blocked && !refetching);
    }
    if (auto* next = bottom->findChild<QPushButton*>(QStringLiteral("pdf-next-question")))
        next->setEnabled(enabled && m_model->nextAction(int(doc.questions.size())).kind != NextAction::Kind::none);
    if (auto* save = bottom->findChild<QPushButton*>(QStringLiteral("pdf-save"))) {
        save->setText(!enabled     ? QStringLiteral("Zapisywanie…")
                      : refetching ? QStringLiteral("Przeliczanie…")
                                   : QStringLiteral("Zapisz PDF"));
        save->setEnabled(enabled && !refetching && !blocked);
    }
}

// Up to one mark stands for a single report page, and the string then also serves as that page's
// object name. With marks on 6, 1 and 4 the parts come as 1, 4, 6, so the order of marking does
// not cause a new preview.
QString ChartPdfEditor::previewIdentity(const ReportSnapshot& doc, const QList<int>& previewed) const
{
    if (m_model->marked().size() <= 1) {
        // An empty list falls back to question 0, as makePreview() does.
        const int index = previewed.value(0, 0);
        const ReportQuestion& q = doc.questions[index];
        return QStringLiteral("pdf-report-%1-%2-%3").arg(index).arg(chartTypeName(q.chartType), filterIdentity(q));
    }
    // The lock only greys the previews (the editor disables them): it is not part of the identity.
    QString identity = QStringLiteral("previews");
    for (int i : m_model->markedSorted())
        identity += QStringLiteral("|%1-%2-%3")
                        .arg(i)
                        .arg(chartTypeName(doc.questions[i].chartType), filterIdentity(doc.questions[i]));
    return identity;
}

QWidget* ChartPdfEditor::makePreview(const ReportSnapshot& doc, const QList<int>& previewed, const QString& identity)
{
    QWidget* area = nullptr;
    // The same test as in previewIdentity(). If the two differed, the identity would describe
    // another kind of preview than the one on screen.
    if (m_model->marked().size() <= 1) {
        area = new ChartPdfReportPreview(doc, previewed.value(0, 0), m_services.pageView);
        area->setObjectName(identity);
    } else {
        // Held weakly because the callbacks stay in the preview, which is out of the editor's tree
        // while buildSkeleton() changes the arrangement.
        QPointer<ChartPdfEditor> self(this);
        area = new ChartPdfSelectedPreviews(
            doc, m_model->markedSorted(),
            [self](int i) {
                if (self)
                    self->showQuestionPreview(i);
            },
            [self] {
                if (self)
                    self->showRemaining();
            },
            true, m_services.pageView);
    }
    return area;
}

void ChartPdfEditor::placePreview()
{
    if (!m_preview || m_slots == nullptr)
        return;
    // After updatePreview() the widget already has its place through place(). Inserting is for the
    // first preview and for one carried over into a new frame, and index 1 puts it right after the
    // navigation.
    if (m_slots->indexOf(m_preview) < 0)
        m_slots->insertWidget(1, m_preview, m_wide ? 1 : 0);
    m_preview->show();
    // Only the tiles of several questions are greyed by the lock; a single page keeps its state.
    if (qobject_cast<ChartPdfSelectedPreviews*>(m_preview) != nullptr)
        m_preview->setEnabled(!m_model->isLocked());
    if (!m_wide)
        m_preview->setFixedHeight(m_model->marked().size() < 3 ? 420 : 640);
}

void ChartPdfEditor::updatePreview()
{
    // Rendering report pages is the dearest part of the editor: a changed preview is made in a turn
    // of its own, after the change that asked for it has been shown.
    const std::optional<ReportSnapshot> found =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    if (!found || found->questions.isEmpty() || m_slots == nullptr)
        return;
    const QList<int> previewed = m_model->previewedIndices(int(found->questions.size()));
    // Worked out anew, because document and marks may have changed since the timer was started. If
    // a change was taken back in the meantime, the identities match again and no page is rendered.
    const QString identity = previewIdentity(*found, previewed);
    if (m_preview && identity == m_previewIdentity)
        return;
    QWidget* fresh = makePreview(*found, previewed, identity);
    place(m_slots, m_preview, fresh, 1, m_wide ? 1 : 0);
    m_preview = fresh;
    m_previewIdentity = identity;
    placePreview();
}

void ChartPdfEditor::runNext()
{
    const std::optional<ReportSnapshot> doc =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    if (!doc)
        return;
    // Asked at the moment of the click instead of being remembered from the last rendering of the
    // button, so the step fits the marks and the document as they are now.
    const NextAction next = m_model->nextAction(int(doc->questions.size()));
    switch (next.kind) {
    case NextAction::Kind::none:
        break;
    case NextAction::Kind::select:
        m_model->select(next.index);
        break;
    case NextAction::Kind::preview:
        showQuestionPreview(next.index);
        break;
    case NextAction::Kind::remaining:
        showRemaining();
        break;
    }
}

void ChartPdfEditor::showQuestionPreview(int index)
{
    const std::optional<ReportSnapshot> doc =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    // The order matters: the model is asked last, and only for an index that the document has. If
    // it declines, no dialog opens.
    if (!doc || index < 0 || index >= doc->questions.size() || !m_model->prepareQuestionPreview(index))
        return;
    const theme::ColorScheme& colours = theme::StudioAppTheme::colors();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("pdf-expanded-preview"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QSize room = window() != nullptr ? window()->size() : QSize(1200, 900);
    // At most 1200 by 900 and not larger than the editor's window: in a window of 1000 by 950 the
    // dialog gets 1000 by 900.
    dialog->resize(std::min(1200, room.width()), std::min(900, room.height()));
    auto* column = new QVBoxLayout(dialog);
    const ReportQuestion& q = doc->questions[index];
    auto* header = new QHBoxLayout;
    auto* title = results::markup(QStringLiteral("Pytanie %1: %2").arg(q.number + 1).arg(q.content), 16, 600, 2);
    header->addWidget(title, 1);
    auto* close =
        results::iconButton(QStringLiteral("close"), QStringLiteral("Zamknij powiększony podgląd"), colours.error);
    close->setObjectName(QStringLiteral("pdf-expanded-close"));
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    auto* preview = new ChartPdfReportPreview(*doc, index, m_services.pageView);
    preview->setObjectName(
        QStringLiteral("pdf-expanded-%1-%2-%3").arg(index).arg(chartTypeName(q.chartType), filterIdentity(q)));
    column->addWidget(preview, 1);
    // A new preparation of the report makes this page stale: say so instead of showing it.
    const void* token = doc->token;
    QPointer<QDialog> guard(dialog);
    // Runs on each documentChanged while the dialog is open. An equal token means the page still
    // belongs to the current report; otherwise, or when the document is gone, the page gives way
    // to a notice. The token is only compared, not followed.
    auto check = [this, guard, token] {
        if (!guard)
            return;
        const std::optional<ReportSnapshot> now =
            m_services.actions.document ? m_services.actions.document() : std::nullopt;
        if (now && now->token == token)
            return;
        // The document may change again while the notice is up. Without this mark the notice would
        // be built a second time into the same dialog.
        if (guard->property("stale").toBool())
            return;
        guard->setProperty("stale", true);
        // children() also lists objects that are not widgets, the layout among them, so each one
        // is cast before it is hidden.
        for (QObject* child : guard->children()) {
            if (auto* widget = qobject_cast<QWidget*>(child))
                widget->hide();
        }
        // A widget accepts a new layout only when it has none, so the old one must go before the
        // notice gets its own. Its widgets belong to the dialog and remain there, hidden.
        delete guard->layout();
        guard->setWindowTitle(QStringLiteral("Podgląd został odświeżony"));
        auto* alert = new QVBoxLayout(guard);
        alert->addWidget(results::dialogTitle(QStringLiteral("Podgląd został odświeżony")));
        alert->addWidget(text(QStringLiteral("Zamknij okno i wybierz pytanie ponownie."), "bodyMedium"));
        alert->addStretch(1);
        auto* buttons = new QDialogButtonBox;
        QPushButton* done = buttons->addButton(QStringLiteral("Zamknij"), QDialogButtonBox::RejectRole);
        done->setObjectName(QStringLiteral("pdf-expanded-refreshed-close"));
        connect(buttons, &QDialogButtonBox::rejected, guard, &QDialog::reject);
        alert->addWidget(buttons);
        // The smaller alert in place of the page, centred where the preview was.
        const QRect was = guard->geometry();
        guard->resize(guard->sizeHint().expandedTo(QSize(420, 0)));
        guard->move(was.center() - guard->rect().center());
    };
    // With the dialog as context the connection ends when the dialog is destroyed, and it deletes
    // itself on closing.
    connect(this, &ChartPdfEditor::documentChanged, dialog, check);
    openDismissibleDialog(dialog, this);
}

void ChartPdfEditor::showRemaining()
{
    // Up to four marks open no list. With five, the mid(3) below passes on the fourth and the
    // fifth.
    if (m_model->isLocked() || m_model->marked().size() <= 4)
        return;
    const std::optional<ReportSnapshot> doc =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    if (!doc)
        return;
    QPointer<ChartPdfEditor> self(this);
    const void* token = doc->token;
    // Captures nothing and takes what it needs as parameters. A coroutine keeps its parameters in
    // its own frame, while captures belong to the lambda object, which is gone once
    // showRemaining() returns with the dialog still open.
    auto run = [](QPointer<ChartPdfEditor> editor, ReportSnapshot document, QList<int> rest,
                  const void* opened) -> QCoro::Task<> {
        QCoro::Task<std::optional<int>> asking = showChartPdfRemainingPreviews(editor, document, rest);
        const std::optional<int> chosen = co_await std::move(asking);
        // The editor may have been destroyed while the list was open, and closing the list without
        // a choice gives no index.
        if (!editor || !chosen)
            co_return;
        const std::optional<ReportSnapshot> now =
            editor->m_services.actions.document ? editor->m_services.actions.document() : std::nullopt;
        // The index was chosen from the document the list was opened with. If the report was
        // prepared anew in the meantime, it could mean another question, so nothing is opened.
        if (now && now->token == opened)
            editor->showQuestionPreview(*chosen);
    };
    (void)run(self, *doc, m_model->markedSorted().mid(3), token);
}

void ChartPdfEditor::showSelection()
{
    if ((m_services.actions.exportBusy && m_services.actions.exportBusy()) || m_model->marked().isEmpty())
        return;
    const std::optional<ReportSnapshot> doc =
        m_services.actions.document ? m_services.actions.document() : std::nullopt;
    if (!doc)
        return;
    const QList<int> marked = m_model->marked();
    // The dialog hands its selection back later through the callback, which then does nothing if
    // the model is gone.
    QPointer<ChartPdfEditorModel> model(m_model);
    auto* dialog = new ChartPdfSelectionDialog(
        *doc, QSet<int>(marked.begin(), marked.end()),
        [model](const QSet<int>& selected) {
            if (!model)
                return;
            QList<int> next(selected.begin(), selected.end());
            // A QSet has no defined order, so the indices are sorted before they replace the marks
            // as a whole.
            std::sort(next.begin(), next.end());
            model->replaceMarked(next);
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    openDismissibleDialog(dialog, this);
}

// Gives one of three outcomes: apply the draft and save, save without it, or no value when the
// user goes back or closes the dialog. The caller has to treat the empty result as "do not save".
QCoro::Task<std::optional<PendingSaveDecision>> ChartPdfEditor::askPendingSave(QString labels, int marked)
{
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("pdf-save-dialog"));
    dialog->setWindowTitle(QStringLiteral("Zastosować wybrane ustawienia?"));
    dialog->setMinimumWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(results::dialogTitle(QStringLiteral("Zastosować wybrane ustawienia?")));
    column->addWidget(
        text(QStringLiteral("Do zastosowania: %1. Zmiany czekają na zastosowanie do zaznaczonych pytań (%2).")
                 .arg(labels)
                 .arg(marked),
             "bodyMedium"));
    // The buttons stand as in the results' dialogs: the way back first, the main choice last.
    auto* buttons = new QDialogButtonBox;
    // Kept in the coroutine's frame, which is why the two handlers may write to it by reference
    // while the dialog is awaited.
    std::optional<PendingSaveDecision> answer;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Wróć do edycji"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("pdf-save-cancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QPushButton* without = buttons->addButton(QStringLiteral("Zapisz bez tej zmiany"), QDialogButtonBox::ActionRole);
    without->setObjectName(QStringLiteral("pdf-save-without-draft"));
    without->setProperty("variant", QStringLiteral("outlined"));
    QDialog* raw = dialog;
    // The answer is set before accept(), since accept() ends the wait. The dialog is the context
    // of the connection, so the handler cannot run with raw pointing at a deleted dialog.
    connect(without, &QPushButton::clicked, dialog, [raw, &answer] {
        answer = PendingSaveDecision::withoutDraft;
        raw->accept();
    });
    QPushButton* apply = buttons->addButton(QStringLiteral("Zastosuj i zapisz PDF"), QDialogButtonBox::AcceptRole);
    apply->setObjectName(QStringLiteral("pdf-save-with-draft"));
    apply->setProperty("variant", QStringLiteral("filled"));
    // Bound to the button's own click. The box's accepted signal is not connected, so the dialog
    // does not close through it before the answer is stored.
    connect(apply, &QPushButton::clicked, dialog, [raw, &answer] {
        answer = PendingSaveDecision::apply;
        raw->accept();
    });
    column->addWidget(buttons);
    openDismissibleDialog(dialog, this);
    auto waiting = dialogs::finished(dialog);
    co_await std::move(waiting);
    // Null when the editor, as the dialog's parent, was destroyed during the wait and took the
    // dialog with it.
    if (dialog)
        dialog->deleteLater();
    co_return answer;
}

} // namespace veskar::chartreport
