#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QWidget;

namespace veskar::theme {

/// A label for outside text (never read as markup) in one of the stylesheet's text styles.
QLabel* plainLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr);

/// Outside text (never read as markup) in at most `maxLines` lines (one: no wrapping), the last shown
/// line cut with an ellipsis when the text goes on; `text()` keeps the whole text. `textStyle` may be
/// null for the label's inherited style.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const char* textStyle, int maxLines = 1, QWidget* parent = nullptr);
    /// The lines as drawn at the current width.
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;
    int m_maxLines;
};

} // namespace veskar::theme
