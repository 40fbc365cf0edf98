/*
 * Builds the labels, icon buttons and segmented control of the results screens, taking colours
 * from the app theme at the moment of creation. The free functions return widgets without a
 * parent, so the caller must place them in a layout or give them a parent that owns them. The
 * segmented control reports taps but leaves the choice to its owner, who answers with setSelected.
 */
#include "features/survey_results/presentation/ResultsKit.h"

#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <plenko/MarkupText.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace veskar::results {

QString buttonText(const QString& text)
{
    // replace() changes the string in place, so it works on a copy: "A & B" becomes "A && B",
    // which Qt draws with a single ampersand.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel* plainLabel(const QString& text, const QString& style, bool wrap)
{
    auto* label = new QLabel(text);
    // QLabel guesses the format by default, so outside text that contains tags would be drawn as
    // rich text without this.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

QToolButton* iconButton(const QString& icon, const QString& tip, const QColor& colour)
{
    auto* button = new QToolButton;
    button->setIcon(icons::icon(icon, colour));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

QLabel* dialogTitle(const QString& text)
{
    auto* label = plainLabel(text, QStringLiteral("font-size: 18px; font-weight: 700;"));
    label->setAccessibleName(text);
    return label;
}

plenko::MarkupText* markup(const QString& text, double size, int weight, std::optional<int> maxLines)
{
    auto* view = new plenko::MarkupText(text);
    plenko::TextStyle style;
    style.fontSize = size;
    style.fontWeight = weight;
    style.color = theme::StudioAppTheme::colors().onSurface;
    view->setStyle(style);
    view->setMaxLines(maxLines);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return view;
}

SegmentedControl::SegmentedControl(QList<Segment> segments, bool compact, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("segmentedControl"));
    // A plain QWidget subclass paints its style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    const auto& colours = theme::StudioAppTheme::colors();
    setStyleSheet(QStringLiteral("#segmentedControl { background: %1; border-radius: 10px; }"
                                 "#segmentedControl QToolButton { border: none; border-radius: 8px; padding: %2px; }"
                                 "#segmentedControl QToolButton:checked { background: %3; }")
                      .arg(colours.surfaceContainerHigh.name(), compact ? QStringLiteral("4") : QStringLiteral("6 10"),
                           colours.surfaceContainerLowest.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    for (int i = 0; i < segments.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIcon(icons::icon(segments[i].icon, colours.onSurface));
        button->setIconSize(compact ? QSize(18, 18) : QSize(20, 20));
        button->setToolTip(segments[i].label);
        button->setAccessibleName(segments[i].label);
        if (!compact) {
            button->setText(segments[i].label);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        // Qt has already toggled the clicked button when this runs. With segment 0 selected, a tap
        // on 1 checks 1, setSelected(0) puts the old look back, and then tapped(1) goes out. The
        // signal must come last, or the restore would overwrite a choice the owner makes in its
        // slot.
        connect(button, &QToolButton::clicked, this, [this, i] {
            setSelected(m_selected); // the model decides; keep the shown choice until it does
            emit tapped(i);
        });
        layout->addWidget(button);
        m_buttons.append(button);
    }
}

// Exclusivity comes from this loop, not from a button group. An index without a button, such as
// the initial -1, leaves all segments unchecked.
void SegmentedControl::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == index);
}

} // namespace veskar::results
