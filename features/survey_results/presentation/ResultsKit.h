#pragma once

// Small widgets shared by the results screens: a busy spinner, a flow layout for chips and tiles and
// a segmented control.

#include <QLayout>
#include <QList>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QToolButton;

namespace veskar::results {

/// Outside text for a button or menu entry: "&" shown as itself, not as a shortcut marker.
QString buttonText(const QString& text);

/// An indeterminate circular progress indicator.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 36, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    double m_angle = 0.0;
    QVariantAnimation m_spin;
};

/// Lays items out left to right and wraps to a new line when the width runs out.
class FlowLayout : public QLayout
{
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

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
