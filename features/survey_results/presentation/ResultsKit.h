#pragma once

// Small widgets shared by the results screens: a busy spinner, a flow layout for chips and tiles, a
// segmented control, and the icon buttons and headings of their dialogs.

#include "shared/theme/BusyWidgets.h"

#include <QLayout>
#include <QList>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QColor;
class QLabel;
class QButtonGroup;
class QToolButton;

namespace plenko {
class MarkupText;
}

namespace veskar::results {

using theme::FlowLayout;
using theme::Spinner;

/// Outside text for a button or menu entry: "&" shown as itself, not as a shortcut marker.
QString buttonText(const QString& text);

/// A label for outside text (never read as markup), styled by `style` when given.
QLabel* plainLabel(const QString& text, const QString& style = {}, bool wrap = true);

/// A flat icon button (22 pixels) whose tooltip is also its accessible name: the close and tool
/// buttons of the results' dialogs and bars.
QToolButton* iconButton(const QString& icon, const QString& tip, const QColor& colour);

/// The heading of a results dialog (18 pixels, bold), repeating its window title inside it.
QLabel* dialogTitle(const QString& text);

/// Survey text with its markup, in the surface's text colour, cut after `maxLines` lines when given.
plenko::MarkupText* markup(const QString& text, double size, int weight, std::optional<int> maxLines = std::nullopt);

/// Exclusive segments with an icon and, in the full form, a label (always the tooltip). A tap on a
/// segment reports it, also when it is already the selected one.
class SegmentedControl : public QWidget
{
    Q_OBJECT
public:
    struct Segment
    {
        QString icon;
        QString label;
    };
    SegmentedControl(QList<Segment> segments, bool compact, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const { return m_selected; }
    QToolButton* segment(int index) const { return m_buttons.value(index); }

signals:
    void tapped(int index);

private:
    QList<QToolButton*> m_buttons;
    int m_selected = -1;
};

} // namespace veskar::results
