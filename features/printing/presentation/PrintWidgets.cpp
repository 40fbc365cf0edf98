/*
 * Builds the widgets of the printing screen and redraws them from values handed in. Data comes
 * down through render() calls, which store or compare the values and then set texts, enabled
 * states and pages; user actions go up as signals, such as a clicked template's uid, a chosen
 * printer's url or a typed copy count. The widgets keep copies of what they last showed, so a
 * repeated render() leaves list items and the text being typed alone. The success overlay stands
 * apart: once opened it runs on its own timer and closes itself.
 */
#include "features/printing/presentation/PrintWidgets.h"

#include "features/printing/presentation/PrintPreview.h"
#include "shared/icons/MaterialIcons.h"

#include <plenko/MarkupText.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace veskar::printing {

namespace {

// Shorthand for the current scheme. Constructors here bake its colours into style sheets and icons
// once, while paint handlers read it again on each repaint.
const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

} // namespace

// QLabel guesses the format of its text by default, so a title or message containing something
// like "<b>" would be rendered as markup; PlainText turns that guess off.
QLabel* plainLabel(const QString& text, theme::TextRole role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textStyle", theme::textRoleName(role));
    return label;
}

// An empty `text` gives an icon-only button, an empty `glyph` a text-only one, and both filled put
// the text beside the icon. The text is tested first, so the stepper's call with `{}` and "remove"
// yields a bare icon.
QToolButton* footerButton(const QString& text, const QString& glyph, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setText(text);
    if (!glyph.isEmpty()) {
        button->setIcon(icons::icon(glyph, colors().onSurface));
        button->setIconSize(QSize(18, 18));
    }
    button->setToolButtonStyle(text.isEmpty()    ? Qt::ToolButtonIconOnly
                               : glyph.isEmpty() ? Qt::ToolButtonTextOnly
                                                 : Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Safe to call repeatedly with the same state: disabling twice reuses the opacity effect already
// installed, and a graphics effect of another kind is replaced by a new opacity effect.
void setEnabledFaded(QWidget* widget, bool enabled, double disabledOpacity)
{
    widget->setEnabled(enabled);
    // Only while disabled: an effect left at full opacity still takes the widget out of render().
    if (enabled) {
        // The widget owns its effect, so passing null also deletes it; no pointer to the effect
        // may be kept across this call.
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(disabledOpacity);
}

// ---- PrintStepBadge

PrintStepBadge::PrintStepBadge(int step, QWidget* parent)
    : QWidget(parent)
    , m_step(step)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("stepBadge%1").arg(step));
    setFixedSize(24, 24);
    m_animation->setDuration(150);
    // The animation drives m_progress, and paintEvent() reads it; each step therefore needs a
    // repaint request.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        QWidget::update();
    });
}

// Fades from the progress reached so far, not from an end point. A badge switched back to open
// while at 0.4 runs from 0.4 to 0.0, so a quick change of mind shows no jump.
void PrintStepBadge::setDone(bool done)
{
    if (done == m_done)
        return;
    m_done = done;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(done ? 1.0 : 0.0);
    // A hidden badge takes its final look at once, so no stale fade plays when it is shown later.
    if (isVisible()) {
        m_animation->start();
    } else {
        m_progress = done ? 1.0 : 0.0;
        QWidget::update();
    }
}

// Cross-fades number and check over one circle. At progress 0.25 the fill is a quarter of the way
// to the success colour, the number has opacity 0.75 and the check 0.25; at either end just one of
// the two is drawn.
void PrintStepBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor open = colors().primaryContainer;
    const QColor done = theme::StudioAppTheme::success();
    // Linear blend per channel: `t` of 0 gives `a`, 1 gives `b`. Alpha is not carried over, so the
    // result is opaque.
    auto mix = [](const QColor& a, const QColor& b, double t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(mix(open, done, m_progress));
    painter.drawEllipse(box);
    if (m_progress < 1.0) {
        painter.setOpacity(1.0 - m_progress);
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(colors().primary);
        painter.drawText(box, Qt::AlignCenter, QString::number(m_step));
    }
    if (m_progress > 0.0) {
        painter.setOpacity(m_progress);
        icons::paintIcon(painter, u"check", box.adjusted(4, 4, -4, -4), Qt::white);
    }
}

// ---- Template cards and list

UidBadge::UidBadge(const QString& shortUid, QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("uidBadge"));
    setTextFormat(Qt::PlainText);
    setText(shortUid);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    setFont(font);
    // The id selector ties the rule to the object name set above; renaming one without the other
    // drops the badge's background and padding.
    setStyleSheet(QStringLiteral("#uidBadge { background: %1; color: %2; border-radius: 4px; padding: 1px 6px; }")
                      .arg(colors().surfaceContainerHigh.name(), colors().onSurfaceVariant.name()));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The title goes through MarkupText and is held to three lines, while the uid is shown as plain
// text. The object name has to match the selector in restyle(), and the id selector keeps the
// card's border off its child widgets.
TemplateCard::TemplateCard(const templates::TemplateBaseInfo& info, QWidget* parent)
    : QFrame(parent)
    , m_shortUid(info.shortUid)
{
    setObjectName(QStringLiteral("templateCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* title = new plenko::MarkupText(info.title, this);
    title->setObjectName(QStringLiteral("templateTitle"));
    title->setMaxLines(3);
    column->addWidget(title);
    column->addWidget(new UidBadge(info.shortUid, this), 0, Qt::AlignLeft);
    setCursor(Qt::PointingHandCursor);
    restyle();
}

void TemplateCard::setSelected(bool selected)
{
    m_selected = selected;
    restyle();
}

void TemplateCard::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    restyle();
    QFrame::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent* event)
{
    m_hovered = false;
    restyle();
    QFrame::leaveEvent(event);
}

// A click counts on release, with the left button, and with the pointer still over the card:
// dragging off before letting go cancels it. The signal is the last statement, so nothing of the
// card is touched after its receivers have run.
void TemplateCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked(m_shortUid);
}

void TemplateCard::changeEvent(QEvent* event)
{
    // EnabledChange also arrives when a parent is disabled, so cursor and colours follow either
    // way. Filtering by type matters: restyle() sets a style sheet, which itself sends a
    // StyleChange event through here, and reacting to that one would recurse.
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        restyle();
    }
    QFrame::changeEvent(event);
}

// Works out the look from the three states, with selection first: a selected card keeps its
// container colour under the pointer, and a disabled card gets no hover tint. Call it after any
// change to m_selected, m_hovered or the enabled state.
void TemplateCard::restyle()
{
    const auto& c = colors();
    QColor background = c.surface;
    QColor border = c.outlineVariant;
    if (m_selected) {
        background = c.primaryContainer;
        border = c.primary;
    } else if (m_hovered && isEnabled()) {
        background = c.surfaceContainerLow;
    }
    setStyleSheet(QStringLiteral("#templateCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(background.name(), border.name()));
}

// Lays out the header, the search field and a stack of four pages. Pages are added in the order
// spinner, failure, card list, empty hint, and rebuild() picks one of them.
TemplateListPanel::TemplateListPanel(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("templateListPanel"));
    setFixedWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_badge = new PrintStepBadge(1, this);
    header->addWidget(m_badge);
    header->addWidget(plainLabel(QStringLiteral("WYBIERZ ANKIETĘ"), theme::TextRole::labelMedium, this));
    header->addStretch();
    column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("templateSearch"));
    m_search->setPlaceholderText(QStringLiteral("Szukaj..."));
    m_search->addAction(icons::icon(u"search", colors().onSurfaceVariant), QLineEdit::LeadingPosition);
    column->addWidget(m_search);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    m_spinnerPage = new QWidget(m_body);
    auto* spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addWidget(new Spinner(28, m_spinnerPage), 0, Qt::AlignHCenter | Qt::AlignTop);
    spinnerLayout->addStretch();
    m_body->addWidget(m_spinnerPage);

    m_failure = new QWidget(m_body);
    m_failure->setObjectName(QStringLiteral("templateListFailure"));
    auto* failureLayout = new QVBoxLayout(m_failure);
    failureLayout->addWidget(plainLabel(QStringLiteral("Nie udało się pobrać ankiet"), theme::TextRole::titleSmall,
                                        m_failure));
    m_failureMessage = plainLabel({}, theme::TextRole::bodySmall, m_failure);
    m_failureMessage->setObjectName(QStringLiteral("templateListFailureMessage"));
    m_failureMessage->setWordWrap(true);
    failureLayout->addWidget(m_failureMessage);
    auto* retry = new QPushButton(QStringLiteral("Spróbuj ponownie"), m_failure);
    retry->setObjectName(QStringLiteral("templateListRetry"));
    retry->setProperty("variant", QStringLiteral("outlined"));
    failureLayout->addWidget(retry, 0, Qt::AlignLeft);
    failureLayout->addStretch();
    m_body->addWidget(m_failure);
    connect(retry, &QPushButton::clicked, this, &TemplateListPanel::retryClicked);

    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardsHolder = new QWidget(scroll);
    m_cardsLayout = new QVBoxLayout(m_cardsHolder);
    m_cardsLayout->setContentsMargins(0, 0, 4, 0);
    m_cardsLayout->setSpacing(8);
    // This trailing stretch keeps the cards at the top and must stay the last layout item, since
    // rebuild() inserts cards just before it.
    m_cardsLayout->addStretch();
    scroll->setWidget(m_cardsHolder);
    m_body->addWidget(scroll);

    m_emptyHint = plainLabel({}, theme::TextRole::bodyMedium, m_body);
    m_emptyHint->setObjectName(QStringLiteral("templateEmptyHint"));
    m_emptyHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_body->addWidget(m_emptyHint);

    // Filtering needs no new data: rebuild() works on the list kept from the last render().
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
}

// Stores its arguments before rebuilding, so that a later search edit can redo the work without
// the caller. The badge follows the selection itself, and stays done even when the search hides
// the selected card.
void TemplateListPanel::render(const di::AsyncValue<QList<templates::TemplateBaseInfo>>& list, bool busy,
                               const std::optional<QString>& selected)
{
    m_list = list;
    m_busy = busy;
    m_selected = selected;
    m_badge->setDone(selected.has_value());
    rebuild();
}

// Chooses the page in a fixed order: loading, error, nothing to show, cards. The value is
// dereferenced once loading and error are ruled out, so those two checks have to stay first.
void TemplateListPanel::rebuild()
{
    if (m_list.isLoading()) {
        m_body->setCurrentWidget(m_spinnerPage);
        return;
    }
    if (m_list.hasError()) {
        QString message = QStringLiteral("Sprawdź połączenie i spróbuj ponownie.");
        // Rethrowing is how the stored exception's type is recovered: an AppError supplies its own
        // message, and anything else keeps the general one set above.
        try {
            std::rethrow_exception(m_list.error());
        } catch (const AppError& error) {
            message = error.displayMessage();
        } catch (...) {
        }
        m_failureMessage->setText(message);
        m_body->setCurrentWidget(m_failure);
        return;
    }
    QList<templates::TemplateBaseInfo> active;
    for (const auto& info : *m_list.value()) {
        if (info.isActivate)
            active.append(info);
    }
    // Both sides are lowered, so "ANK" finds "Ankieta". An empty search matches each active
    // template.
    const QString search = m_search->text().toLower();
    QList<templates::TemplateBaseInfo> shown;
    for (const auto& info : active) {
        if (search.isEmpty() || info.title.toLower().contains(search))
            shown.append(info);
    }
    if (shown.isEmpty()) {
        // Tells the two reasons for an empty page apart: no active template at all, or, say, three
        // active ones of which none matches the search.
        m_emptyHint->setText(active.isEmpty() ? QStringLiteral("Brak ankiet") : QStringLiteral("Brak wyników"));
        m_body->setCurrentWidget(m_emptyHint);
        return;
    }
    // Cards are recreated only if the filtered list differs from the one they were built for. A
    // mere change of selection or busy state keeps the widgets, and with them their hover state.
    // The early returns above leave cards and m_shownSource untouched, so the pair stays in step.
    if (shown != m_shownSource) {
        // Deletion is deferred because a card's own clicked signal may lead back here through
        // render(); deleting it at once would destroy the sender while its handler is still
        // running.
        for (TemplateCard* card : m_cards)
            card->deleteLater();
        m_cards.clear();
        for (const auto& info : shown) {
            auto* card = new TemplateCard(info, m_cardsHolder);
            connect(card, &TemplateCard::clicked, this, &TemplateListPanel::templateClicked);
            // Inserts before the trailing stretch. With the stretch alone count() is 1 and the
            // first card goes to index 0; the next finds count() 2 and goes to 1, so list order is
            // kept.
            m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, card);
            m_cards.append(card);
        }
        m_shownSource = shown;
    }
    // Runs for reused and new cards alike, which is what brings freshly built ones to the current
    // selection and busy state.
    for (TemplateCard* card : m_cards) {
        card->setSelected(m_selected && card->shortUid() == *m_selected);
        card->setEnabled(!m_busy);
    }
    // Index 2 is the scroll area, the third page added in the constructor; adding a page ahead of
    // it would shift this number.
    m_body->setCurrentIndex(2);
}

// ---- Controls

CtrlGroup::CtrlGroup(int step, const QString& label, QWidget* control, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_badge = new PrintStepBadge(step, this);
    header->addWidget(m_badge);
    header->addWidget(plainLabel(label, theme::TextRole::labelMedium, this));
    header->addStretch();
    column->addLayout(header);
    // The group takes the control over as its child, so whoever created it must not delete it
    // separately.
    control->setParent(this);
    column->addWidget(control);
}

RefreshButton::RefreshButton(QWidget* parent)
    : QToolButton(parent)
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("refreshPrinters"));
    setProperty("variant", QStringLiteral("text"));
    setToolTip(QStringLiteral("Odśwież listę drukarek"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    m_turn->setDuration(600);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    // The qualified call is needed: update(bool) of this class hides QWidget::update(), here and
    // in the handler below.
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        QWidget::update();
    });
    connect(m_turn, &QVariantAnimation::finished, this, [this] {
        m_angle = 0;
        QWidget::update();
    });
    // A click starts one full turn from the beginning as immediate feedback, then asks for the
    // refresh. If that leads to a load, update(true) extends the turn.
    connect(this, &QToolButton::clicked, this, [this] {
        m_turn->stop();
        m_turn->setLoopCount(1);
        m_turn->start();
        emit refreshRequested();
    });
}

bool RefreshButton::isTurning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

// Compares the wanted state with the running animation, so repeated calls with the same value
// change nothing. A loop count of -1 marks turning for a load, and 1 a click's single turn, which
// is left to finish by itself when nothing is loading.
void RefreshButton::update(bool loading)
{
    if (loading && !isTurning()) {
        m_turn->setLoopCount(-1);
        m_turn->start();
    } else if (loading && isTurning() && m_turn->loopCount() != -1) {
        // A click's single turn met a load: keep turning until the list is in.
        m_turn->setLoopCount(-1);
    } else if (!loading && isTurning() && m_turn->loopCount() == -1) {
        // Ends at a full turn instead of stopping askew. currentLoop() counts from 0, so 1500 ms
        // into turns of 600 ms it is 2; the count becomes 3 and the turning ends at 1800 ms.
        m_turn->setLoopCount(m_turn->currentLoop() + 1);
    }
}

// The glyph is painted here rather than set as the button's icon, because it has to rotate. The
// opacity is set after the base class has painted, so it fades the glyph alone.
void RefreshButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event); // background and hover tint
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the centre, rotates, and moves back, so the glyph spins in place and not
    // about the widget's corner.
    painter.translate(centre);
    painter.rotate(m_angle);
    painter.translate(-centre);
    icons::paintIcon(painter, u"refresh", QRectF(centre.x() - 10, centre.y() - 10, 20, 20), colors().onSurface);
}

PrinterControl::PrinterControl(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new icons::IconView(QStringLiteral("print"), 20, colors().onSurfaceVariant, this));
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("printerCombo"));
    m_combo->setMaximumWidth(320);
    m_combo->setMinimumWidth(200);
    // Sizes the box without regard to the longest entry, so a long printer name cannot widen the
    // bar; the width stays within 200 to 320 and the tool tip carries the name.
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_combo->view()->setTextElideMode(Qt::ElideRight);
    row->addWidget(m_combo);
    m_refresh = new RefreshButton(this);
    row->addWidget(m_refresh);
    connect(m_refresh, &RefreshButton::refreshRequested, this, &PrinterControl::refreshRequested);
    // `activated` reports a choice made by the user, unlike index changes made in code; the
    // m_rendering flag additionally keeps render() from echoing a choice back to its caller.
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (!m_rendering && index >= 0)
            emit printerChosen(m_combo->itemData(index).toString());
    });
}

// Refills the items first and selects afterwards, since clearing the box loses its current index.
// The box is usable when printers exist and neither a load nor a print is running; the refresh
// button does not need printers, so an empty list can be fetched again.
void PrinterControl::render(const PrintingState& state)
{
    m_rendering = true;
    if (state.printers != m_shown) {
        m_combo->clear();
        for (const PrinterPtr& printer : state.printers) {
            m_combo->addItem(printer->name, printer->url);
            m_combo->setItemData(m_combo->count() - 1, theme::plainToolTip(printer->name), Qt::ToolTipRole);
        }
        m_shown = state.printers;
    }
    m_combo->setPlaceholderText(state.isLoadingPrintersList ? QStringLiteral("Ładowanie...")
                                                            : QStringLiteral("Wybierz drukarkę"));
    // The printer's url, stored as item data, is the key. With no selection, or a url that is not
    // in the list, the index is -1 and the placeholder shows.
    m_combo->setCurrentIndex(state.selectedPrinter ? m_combo->findData(state.selectedPrinter->url) : -1);
    const QString chosen = state.selectedPrinter ? state.selectedPrinter->name : QString();
    m_combo->setToolTip(chosen.isEmpty() ? QString() : theme::plainToolTip(chosen));
    m_combo->setEnabled(!state.isLoadingPrintersList && !state.isBusy() && !state.printers.isEmpty());
    m_refresh->setEnabled(!state.isLoadingPrintersList && !state.isBusy());
    m_refresh->update(state.isLoadingPrintersList);
    m_rendering = false;
}

CopiesStepper::CopiesStepper(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("copiesStepper"));
    setStyleSheet(QStringLiteral("#copiesStepper { border: 1px solid %1; border-radius: 8px; }")
                      .arg(colors().outlineVariant.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    m_minus = footerButton({}, QStringLiteral("remove"), this);
    m_minus->setObjectName(QStringLiteral("copiesMinus"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("copiesField"));
    m_field->setFixedWidth(60);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The validator anchors the pattern itself; the empty text passes as an unfinished edit.
    m_field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-9][0-9]{0,2}")),
                                                          m_field));
    // setText() is not held back by the validator, so the field can start at 0, in line with the
    // initial m_copies.
    m_field->setText(QStringLiteral("0"));
    m_field->installEventFilter(this);
    m_plus = footerButton({}, QStringLiteral("add"), this);
    m_plus->setObjectName(QStringLiteral("copiesPlus"));
    row->addWidget(m_minus);
    row->addWidget(m_field);
    row->addWidget(m_plus);

    connect(m_minus, &QToolButton::clicked, this, &CopiesStepper::decreaseRequested);
    connect(m_plus, &QToolButton::clicked, this, &CopiesStepper::increaseRequested);
    // textEdited fires for the user's typing and not for setText(), so writeField() cannot set off
    // a loop. An emptied field fails to parse and sends nothing, leaving the last count in force.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (ok)
            emit copiesTyped(value);
    });
    // With a validator set, Return is reported for acceptable text only; an emptied field is put
    // right when the focus leaves.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        restoreIfEmpty();
        m_field->clearFocus();
    });
}

void CopiesStepper::render(int copies, bool busy)
{
    m_copies = copies;
    writeField();
    m_minus->setEnabled(!busy);
    m_plus->setEnabled(!busy);
    m_field->setEnabled(!busy);
}

// Leaves the field alone if it already reads as m_copies. Typing 12 sends copiesTyped(12), and
// when render(12) comes back the text and cursor stay put; rewriting it would throw the cursor to
// the end in mid-edit.
void CopiesStepper::writeField()
{
    bool ok = false;
    if (m_field->text().toInt(&ok) == m_copies && ok)
        return;
    m_field->setText(QString::number(m_copies));
    m_field->setCursorPosition(static_cast<int>(m_field->text().size()));
}

// Despite the name, this restores on any mismatch, not just on empty text. With m_copies at 5, a
// cleared field becomes "5" again.
void CopiesStepper::restoreIfEmpty()
{
    bool ok = false;
    if (m_field->text().toInt(&ok) != m_copies || !ok)
        m_field->setText(QString::number(m_copies));
}

bool CopiesStepper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, m_field, [field = m_field] { field->selectAll(); });
        else if (event->type() == QEvent::FocusOut)
            restoreIfEmpty();
    }
    return QFrame::eventFilter(watched, event);
}

// The order of the tests decides: a running print wins over a pending one. With 2 of 5 copies
// submitted, a running linkedPages survey reads "Drukowanie... (2 z 5)", and once stopped with the
// rest pending the text is "Ponów pozostałe (3)".
QString printButtonText(const PrintingState& state)
{
    if (state.isPrintingInProgress && state.surveyType == templates::SurveyType::linkedPages)
        return QStringLiteral("Drukowanie... (%1 z %2)").arg(state.submittedCopies).arg(state.copiesNumber);
    if (state.isPrintingInProgress)
        return QStringLiteral("Drukowanie...");
    if (state.hasPendingPrint)
        return QStringLiteral("Ponów pozostałe (%1)").arg(state.copiesNumber - state.submittedCopies);
    return QStringLiteral("Drukuj");
}

PrintBatchStatus::PrintBatchStatus(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("printBatchStatus"));
    setStyleSheet(QStringLiteral("#printBatchStatus { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(colors().tertiaryContainer.name(), colors().outlineVariant.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->addWidget(new icons::IconView(QStringLiteral("info_outline"), 22, colors().onTertiaryContainer, this), 0,
                   Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_count = plainLabel({}, theme::TextRole::titleSmall, this);
    m_count->setObjectName(QStringLiteral("batchCount"));
    column->addWidget(m_count);
    auto* hint = plainLabel(QStringLiteral("Sprawdź kolejkę drukowania przed ponowieniem pozostałych egzemplarzy."),
                            theme::TextRole::bodySmall, this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    row->addLayout(column, 1);
    m_finish = new QPushButton(QStringLiteral("Zakończ partię"), this);
    m_finish->setObjectName(QStringLiteral("finishBatch"));
    m_finish->setProperty("variant", QStringLiteral("text"));
    m_finish->setToolTip(QStringLiteral("Zakończ tę partię, aby zmienić ankietę lub ustawienia. Wysłane zadania "
                                        "pozostają w kolejce drukowania."));
    row->addWidget(m_finish, 0, Qt::AlignVCenter);
    connect(m_finish, &QPushButton::clicked, this, &PrintBatchStatus::finishRequested);
    // Stays hidden until render() finds a batch that is pending and not being printed at that
    // moment.
    setVisible(false);
}

void PrintBatchStatus::render(const PrintingState& state)
{
    m_count->setText(
        QStringLiteral("Wysłano do drukarki: %1 z %2 egzemplarzy").arg(state.submittedCopies).arg(state.copiesNumber));
    setVisible(state.hasPendingPrint && !state.isPrintingInProgress);
}

// ---- SuccessOverlay

SuccessOverlay::SuccessOverlay(const QString& message, int durationMs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("successOverlay"));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing also deletes the overlay, together with its card and animations, which are its
    // children.
    setAttribute(Qt::WA_DeleteOnClose);

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("successCard"));
    m_card->setStyleSheet(
        QStringLiteral("#successCard { background: %1; border-radius: 16px; }").arg(colors().surface.name()));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(10);
    column->addWidget(new icons::IconView(QStringLiteral("check_circle"), 56, theme::StudioAppTheme::success(), m_card),
                      0, Qt::AlignHCenter);
    auto* title = plainLabel(message, theme::TextRole::titleLarge, m_card);
    title->setObjectName(QStringLiteral("successTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* line =
        plainLabel(QStringLiteral("Zadanie przekazano do systemu drukowania"), theme::TextRole::bodyMedium, m_card);
    line->setAlignment(Qt::AlignCenter);
    column->addWidget(line);
    column->addSpacing(8);
    m_card->setFixedSize(360, 220);

    // The countdown bar runs down over the duration; the overlay closes itself when it is empty.
    auto* countdown = new QVariantAnimation(this);
    // Starts counting at construction, so the entrance animation takes its time out of the same
    // duration.
    countdown->setDuration(durationMs);
    countdown->setStartValue(1.0);
    countdown->setEndValue(0.0);
    auto* bar = new QFrame(m_card);
    bar->setObjectName(QStringLiteral("successCountdown"));
    bar->setStyleSheet(
        QStringLiteral("#successCountdown { background: %1; border-radius: 2px; }").arg(colors().primary.name()));
    // The bar sits outside the card's layout and is placed by hand from the card's current size.
    // On the full 360 by 220 card it is 328 wide at the start, 164 at half time, and at y 206.
    // While the card is still growing, a width below 32 would give a negative result, hence the
    // lower bound of 0.
    const auto placeBar = [this, bar] {
        const int width = qRound((m_card->width() - 32) * m_remaining);
        bar->setGeometry(16, m_card->height() - 14, std::max(0, width), 4);
    };
    placeBar();
    connect(countdown, &QVariantAnimation::valueChanged, this, [this, placeBar](const QVariant& value) {
        m_remaining = value.toDouble();
        placeBar();
    });
    // The user may have closed the overlay before the countdown ends; then there is nothing left
    // to close.
    connect(countdown, &QVariantAnimation::finished, this, [this] {
        if (isVisible())
            close();
    });
    countdown->start();
}

// Needs a non-null `parent`. The returned pointer is valid until the overlay closes, so a caller
// that keeps it must track its deletion.
SuccessOverlay* SuccessOverlay::show(QWidget* parent, const QString& message, int durationMs)
{
    QWidget* window = parent->window();
    auto* overlay = new SuccessOverlay(message, durationMs, window);
    // The overlay is a window of its own, so its position is given in screen coordinates, whereas
    // the card's rectangle below is relative to the overlay.
    overlay->setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));

    // Widgets cannot be scaled, so the card grows from the centre by geometry while it fades in.
    const QRect full(QPoint((window->width() - 360) / 2, (window->height() - 220) / 2), QSize(360, 220));
    auto* fade = new QGraphicsOpacityEffect(overlay->m_card);
    overlay->m_card->setGraphicsEffect(fade);
    auto* entrance = new QParallelAnimationGroup(overlay);
    auto* opacity = new QPropertyAnimation(fade, "opacity", entrance);
    opacity->setDuration(500);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    auto* grow = new QPropertyAnimation(overlay->m_card, "geometry", entrance);
    grow->setDuration(500);
    grow->setStartValue(QRect(full.center(), QSize(1, 1)));
    grow->setEndValue(full);
    grow->setEasingCurve(QEasingCurve::OutElastic);
    // Lifts the fixed size set in the constructor, which would otherwise block the growth from 1
    // by 1. The maximum still stops the elastic curve's overshoot from making the card larger than
    // 360 by 220.
    overlay->m_card->setMinimumSize(1, 1);
    overlay->m_card->setMaximumSize(360, 220);
    entrance->addAnimation(opacity);
    entrance->addAnimation(grow);
    // Qualified because the static show() of this class hides the inherited one.
    overlay->QDialog::show();
    entrance->start(QAbstractAnimation::DeleteWhenStopped);
    return overlay;
}

// Centres the card by its current size whenever the overlay is resized.
void SuccessOverlay::resizeEvent(QResizeEvent* event)
{
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
    QDialog::resizeEvent(event);
}

void SuccessOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Dims the window behind with black at alpha 138 of 255 (255 * 0.54, rounded). This relies on
    // the translucent background attribute set in the constructor; without it the fill would not
    // let the window show through.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.54)));
}

} // namespace veskar::printing
