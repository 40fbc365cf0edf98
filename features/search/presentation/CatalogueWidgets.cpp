/*
 * Builds the catalogue's visible pieces and paints their states. The widgets are given template
 * data, counts or texts and report clicks through signals or a callback, leaving the owner to act
 * on them. `SurveyCard` and `ShimmerCard` each derive their changing look from one number between
 * 0 and 1 that an animation advances, while `StatusFilterSegmented` takes its selection and counts
 * from `setState`. A `ListStatePanel` gets its texts at construction and has no setters, so a
 * change of text means a new panel.
 */
#include "features/search/presentation/CatalogueWidgets.h"

#include "core/PolishCount.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <plenko/MarkupText.h>

#include <QButtonGroup>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace veskar::search {

namespace {

// Only the badge uses these three fixed colours; an inactive badge takes its text colour from the
// theme instead.
const QColor kPositiveText(0xFF18794E);
const QColor kPositiveSurface(0xFFEAF7EF);
const QColor kInactiveSurface(0xFFECEEEB);

const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

using theme::plainLabel;

// Interpolates each channel linearly, alpha included: `t` 0 gives `a`, 1 gives `b`, and a red
// going from 0.2 to 0.8 is 0.5 at `t` 0.5. `t` is not clamped, so callers must keep it between 0
// and 1.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

/// A card's placeholder with a light band sweeping across it.
class ShimmerCard : public QWidget
{
public:
    ShimmerCard(int periodMs, QWidget* parent)
        : QWidget(parent)
    {
        // Matches the minimum height of a real card, so the page shifts less when the list
        // replaces the placeholders.
        setFixedHeight(SurveyCard::kMinimumHeight);
        auto* sweep = new QVariantAnimation(this);
        sweep->setStartValue(0.0);
        sweep->setEndValue(1.0);
        sweep->setDuration(periodMs);
        // Minus one repeats the sweep without end; the animation is a child of the card and goes
        // away with it.
        sweep->setLoopCount(-1);
        connect(sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toReal();
            update();
        });
        sweep->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it crisp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 14, 14);
        painter.fillPath(path, colors().surfaceContainerLowest);
        painter.setPen(QPen(colors().outlineVariant, 1));
        painter.drawPath(path);
        // The band's centre runs from 0.3 widths left of the card to 0.3 widths past its right
        // edge: at a width of 1000 it goes from -300 to 1300. The band reaches 120 pixels to each
        // side, so on cards at least 400 wide it is fully outside at both ends and the loop's
        // restart is not seen.
        const qreal centre = -0.3 * width() + m_phase * 1.6 * width();
        QLinearGradient band(centre - 120, 0, centre + 120, 0);
        band.setColorAt(0, QColor(0, 0, 0, 0));
        band.setColorAt(0.5, QColor(colors().surfaceContainerHigh));
        band.setColorAt(1, QColor(0, 0, 0, 0));
        // Clipping starts after the outline is drawn, which would otherwise lose its outer half;
        // from here on it holds the band within the rounded corners.
        painter.setClipPath(path);
        painter.fillRect(QRectF(20, 24, width() * 0.45, 16), colors().surfaceContainerHigh);
        painter.fillRect(QRectF(20, 52, width() * 0.7, 12), colors().surfaceContainer);
        painter.fillRect(QRectF(20, 74, width() * 0.55, 12), colors().surfaceContainer);
        // Painted last so that the light passes over the bars as well as the background.
        painter.fillRect(rect(), band);
    }

private:
    qreal m_phase = 0;
};

} // namespace

StatusBadge::StatusBadge(bool active, QWidget* parent)
    : QLabel(active ? QStringLiteral("Aktywna") : QStringLiteral("Nieaktywna"), parent)
{
    setTextFormat(Qt::PlainText);
    // The style sheet below selects by this name; renaming one without the other drops the badge's
    // colours and padding.
    setObjectName(QStringLiteral("statusBadge"));
    const QColor text = active ? kPositiveText : colors().onSurfaceVariant;
    const QColor back = active ? kPositiveSurface : kInactiveSurface;
    setStyleSheet(
        QStringLiteral("QLabel#statusBadge { color: %1; background: %2; border-radius: 10px; padding: 2px 10px;"
                       " font-size: 12px; font-weight: 600; }")
            .arg(text.name(), back.name()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Lays out the icon, the text column and the open button in one row, then prepares the hover
// effect at rest. The card keeps its own copy of `info`, so later changes to the list do not reach
// it and need a new card.
SurveyCard::SurveyCard(const TemplateBaseInfo& info, QWidget* parent)
    : QFrame(parent)
    , m_info(info)
{
    setObjectName(QStringLiteral("surveyCard"));
    setMinimumHeight(kMinimumHeight);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);

    auto* tile = new icons::IconView(QStringLiteral("description"), 28,
                                     info.isActivate ? colors().primary : colors().onSurfaceVariant, this);
    tile->setObjectName(QStringLiteral("surveyIcon"));
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new plenko::MarkupText(info.title, this);
    title->setObjectName(QStringLiteral("surveyTitle"));
    title->setFont(theme::StudioAppTheme::build().font(theme::TextRole::titleMedium));
    // A title is held to one line and a description to two, so that long texts cannot stretch a
    // card without limit.
    title->setMaxLines(1);
    title->setOverflow(plenko::MarkupText::Overflow::ellipsis);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleRow->addWidget(title, 0);
    titleRow->addWidget(new StatusBadge(info.isActivate, this), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // A description made of blanks counts as none: no widget is added, and so no extra gap in the
    // column.
    if (!info.description.trimmed().isEmpty()) {
        auto* description = new plenko::MarkupText(info.description, this);
        description->setObjectName(QStringLiteral("surveyDescription"));
        description->setMaxLines(2);
        description->setOverflow(plenko::MarkupText::Overflow::ellipsis);
        QPalette muted = description->palette();
        muted.setColor(QPalette::WindowText, colors().onSurfaceVariant);
        description->setPalette(muted);
        column->addWidget(description);
    }

    // The three items wrap onto further lines when the card is narrow; the label and its short uid
    // stay together.
    auto* metaLine = new QWidget(this);
    metaLine->setObjectName(QStringLiteral("surveyMeta"));
    auto* meta = new theme::FlowLayout(16, 4, metaLine);
    auto* identifier = new QWidget(metaLine);
    auto* identifierRow = new QHBoxLayout(identifier);
    identifierRow->setContentsMargins(0, 0, 0, 0);
    identifierRow->setSpacing(0);
    identifierRow->addWidget(plainLabel(QStringLiteral("Identyfikator: "), "bodySmall", identifier));
    auto* shortUid = plainLabel(info.shortUid, "bodySmall", identifier);
    shortUid->setObjectName(QStringLiteral("surveyShortUid"));
    QFont bold = shortUid->font();
    bold.setBold(true);
    shortUid->setFont(bold);
    // The weight is set here as well as on the font because font settings from a style sheet take
    // precedence over `setFont`.
    shortUid->setStyleSheet(QStringLiteral("font-weight: 700;"));
    identifierRow->addWidget(shortUid);
    meta->addWidget(identifier);
    auto* created = plainLabel(QStringLiteral("Utworzono: ") + createdDateText(info.createdAt), "bodySmall", metaLine);
    created->setObjectName(QStringLiteral("surveyCreated"));
    meta->addWidget(created);
    auto* pages = plainLabel(pageCountText(info.pageCount), "bodySmall", metaLine);
    pages->setObjectName(QStringLiteral("surveyPages"));
    meta->addWidget(pages);
    // Takes up the spare height, so the meta line sits at the bottom when the card is taller than
    // its content, as it can be without a description.
    column->addStretch(1);
    column->addWidget(metaLine);
    row->addLayout(column, 1);

    m_open = new QPushButton(QStringLiteral("Otwórz"), this);
    m_open->setObjectName(QStringLiteral("openTemplate"));
    m_open->setProperty("variant", QStringLiteral("filled"));
    m_open->setIcon(icons::icon(QStringLiteral("arrow_forward"), colors().onPrimary));
    m_open->setLayoutDirection(Qt::RightToLeft); // the arrow after the word
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, [this] { emit openRequested(m_info.templateUid, m_info.title); });
    row->addWidget(m_open, 0, Qt::AlignVCenter);

    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setOffset(0, 4);
    // The card takes ownership of the effect, and `m_shadow` stays only as a handle for
    // `applyHover`. A widget has one graphics effect at a time: setting another here would delete
    // this one and leave the handle dangling.
    setGraphicsEffect(m_shadow);
    m_hoverAnimation = new QVariantAnimation(this);
    m_hoverAnimation->setDuration(140);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyHover(v.toReal()); });
    // Sets the resting border, shadow and margins, which would otherwise be missing until the
    // first hover. It uses `m_shadow` unchecked, so it must come after the effect is created.
    applyHover(0);
}

void SurveyCard::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    animateHover(1);
}

void SurveyCard::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    animateHover(0);
}

// Starts from the present progress and not from 0 or 1, so a pointer that leaves when the card is
// at 0.4 fades it back from 0.4 without a jump. Stopping first keeps the old run from ticking
// while its range changes.
void SurveyCard::animateHover(qreal target)
{
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hover);
    m_hoverAnimation->setEndValue(target);
    m_hoverAnimation->start();
}

// Shows one step of the hover, at construction and then on each animation tick. Border, shadow and
// lift all follow the same number: at 0.5 the border is 30 percent of the way to the primary
// colour, the shadow's alpha is 0.07 and its blur radius is 9.
void SurveyCard::applyHover(qreal progress)
{
    m_hover = progress;
    const QColor border = mix(colors().outlineVariant, colors().primary, progress * 0.6);
    // The selector names the card itself; a bare declaration would also give the labels and other
    // child widgets a border and background.
    setStyleSheet(QStringLiteral("QFrame#surveyCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                      .arg(colors().surfaceContainerLowest.name(), border.name()));
    QColor shadow = colors().shadow;
    shadow.setAlphaF(float(0.14 * progress));
    m_shadow->setColor(shadow);
    m_shadow->setBlurRadius(18 * progress);
    // The lift: one logical pixel up at full hover, within the gap the list leaves between cards.
    const int lift = qRound(progress);
    // Moving a pixel from the top margin to the bottom keeps their sum at 36, so the content
    // shifts while the card's height stays the same. `qRound` switches halfway: 0.4 gives 18 and
    // 18, 0.5 gives 17 and 19.
    if (layout() != nullptr)
        layout()->setContentsMargins(20, 18 - lift, 20, 18 + lift);
}

// Builds two checkable buttons, each with a label and a count laid out inside it. The button group
// checks a clicked segment at once, but the filter itself changes only when the receiver of
// `showInactiveRequested` acts on it.
StatusFilterSegmented::StatusFilterSegmented(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusFilter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral(
            "QWidget#statusFilter { background: %1; border-radius: 12px; }"
            "QPushButton[segment=\"true\"] { background: transparent; border: none; border-radius: 9px; padding: 6px "
            "12px; color: %2; }"
            "QPushButton[segment=\"true\"]:checked { background: %3; color: %4; }"
            "QLabel[segmentCount=\"true\"] { background: %5; border-radius: 8px; padding: 0px 6px; font-size: 12px; }")
            .arg(colors().surfaceContainer.name(), colors().onSurfaceVariant.name(),
                 colors().surfaceContainerLowest.name(), colors().onSurface.name(),
                 colors().surfaceContainerHigh.name()));
    // Exclusive: clicking the selected segment must not uncheck it.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // The count label is handed back through a reference to the member pointer, so that `setState`
    // can update it later.
    auto segment = [this, row, group](const QString& label, bool asksInactive, QLabel*& count) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        group->addButton(button);
        button->setProperty("segment", true);
        button->setCursor(Qt::PointingHandCursor);
        auto* inner = new QHBoxLayout(button);
        inner->setContentsMargins(12, 4, 10, 4);
        inner->setSpacing(8);
        auto* text = plainLabel(label, "labelLarge", button);
        // The labels lie over the button; letting mouse events through means that a press on the
        // text or the count lands on the button itself.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        count = plainLabel(QStringLiteral("0"), "labelSmall", button);
        count->setProperty("segmentCount", true);
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt 6.4 offers no switch for tabular figures; the chip's minimum width keeps counts steady.
        count->setMinimumWidth(22);
        count->setAlignment(Qt::AlignCenter);
        inner->addWidget(text);
        inner->addWidget(count);
        button->setMinimumHeight(34);
        // The button has no text of its own, so its size hint does not account for the labels
        // inside; the layout's hint supplies the width instead.
        button->setMinimumWidth(inner->sizeHint().width());
        // `clicked` is not emitted by `setChecked`, so `setState` can move the selection without
        // sending a request back, which `toggled` would do.
        connect(button, &QPushButton::clicked, this,
                [this, asksInactive] { emit showInactiveRequested(asksInactive); });
        row->addWidget(button);
        return button;
    };
    m_active = segment(QStringLiteral("Aktywne"), false, m_activeCount);
    m_all = segment(QStringLiteral("Wszystkie"), true, m_allCount);
    m_active->setObjectName(QStringLiteral("segmentActive"));
    m_all->setObjectName(QStringLiteral("segmentAll"));
    // Selects the active segment from the start; it uses both buttons and both count labels, so it
    // has to come last.
    setState(false, {});
}

void StatusFilterSegmented::setState(bool showInactive, StatusCounts counts)
{
    // The checked button of an exclusive group ignores `setChecked(false)`; it is cleared when its
    // neighbour is checked. Both calls are therefore needed to cover both directions.
    m_active->setChecked(!showInactive);
    m_all->setChecked(showInactive);
    m_activeCount->setText(QString::number(counts.active));
    m_allCount->setText(QString::number(counts.all));
    // The button's own text is empty, so the accessible name carries the label and the count, for
    // example "Aktywne (3)".
    m_active->setAccessibleName(QStringLiteral("Aktywne (%1)").arg(counts.active));
    m_all->setAccessibleName(QStringLiteral("Wszystkie (%1)").arg(counts.all));
}

ListStatePanel::ListStatePanel(const QString& glyph, const QString& titleText, const QString& messageText,
                               const QString& actionText, ActionStyle actionStyle, bool isError,
                               std::function<void()> action, bool actionHasPlus, QWidget* parent)
    : QWidget(parent)
    , m_isError(isError)
{
    setObjectName(QStringLiteral("listStatePanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 24, 0, 24);
    auto* card = new QFrame(this);
    card->setProperty("card", true);
    card->setMaximumWidth(560);
    outer->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    const QColor tint = isError ? colors().error : colors().primary;
    auto* tile = new QFrame(card);
    tile->setFixedSize(56, 56);
    QColor tileBack = tint;
    tileBack.setAlphaF(0.12f);
    // `QColor::name()` leaves out the alpha by default, so the tint is written channel by channel
    // to stay translucent.
    tile->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 14px;")
                            .arg(tileBack.red())
                            .arg(tileBack.green())
                            .arg(tileBack.blue())
                            .arg(tileBack.alpha()));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new icons::IconView(glyph, 28, tint, tile);
    icon->setObjectName(QStringLiteral("stateIcon"));
    tileLayout->addWidget(icon, 0, Qt::AlignCenter);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    m_title = plainLabel(titleText, "titleLarge", card);
    m_title->setObjectName(QStringLiteral("stateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_message = plainLabel(messageText, "bodyMedium", card);
    m_message->setObjectName(QStringLiteral("stateMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    m_action = new QPushButton(actionText, card);
    m_action->setObjectName(QStringLiteral("stateAction"));
    m_action->setProperty("variant",
                          actionStyle == ActionStyle::filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    if (actionHasPlus)
        m_action->setIcon(icons::icon(QStringLiteral("add"),
                                      actionStyle == ActionStyle::filled ? colors().onPrimary : colors().primary));
    // The callback moves into the connection and lives as long as it does; an empty one leaves the
    // button visible but without effect.
    connect(m_action, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    column->addSpacing(4);
    column->addWidget(m_action, 0, Qt::AlignHCenter);

    auto* fade = new QGraphicsOpacityEffect(card);
    fade->setOpacity(0);
    card->setGraphicsEffect(fade);
    auto* fadeIn = new QPropertyAnimation(fade, "opacity", this);
    fadeIn->setDuration(320);
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The effect is needed only for the fade. Removing it also deletes it, and the card goes back
    // to painting directly instead of through an offscreen image.
    connect(fadeIn, &QPropertyAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

QString ListStatePanel::title() const
{
    return m_title->text();
}

QString ListStatePanel::message() const
{
    return m_message->text();
}

LoadingState::LoadingState(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingState"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The sweeps last 1500, 1700, 1900 and 2100 ms, so the bands drift out of step and do not move
    // as one block.
    for (int i = 0; i < 4; ++i)
        column->addWidget(new ShimmerCard(1500 + 200 * i, this));
    m_message = plainLabel(QStringLiteral("Ładowanie ankiet…"), "bodyMedium", this);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);
    column->addStretch(1);
}

QString LoadingState::message() const
{
    return m_message->text();
}

} // namespace veskar::search
