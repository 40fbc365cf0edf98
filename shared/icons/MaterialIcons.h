#pragma once

// The program's one icon source: glyphs of the Material Icons font, drawn by name, size and colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

class QPainter;
class QRectF;

namespace veskar::icons {

/// Where Debian's fonts-material-design-icons-iconfont package installs the font.
QString iconFontPath();

/// Reads the font once. Empty when it is there; otherwise a text that names the missing package.
QString iconFontError();

/// The code point of a glyph by its Material Icons name ("error_outline"); 0 for a name the program
/// does not use.
char32_t codepoint(QStringView name);

/// Every name `codepoint` knows.
QStringList glyphNames();

/// Draws the named glyph in `colour`, centred in `box` and sized to the box's shorter side. An
/// unknown name or a missing font draws nothing.
void paintIcon(QPainter& painter, QStringView name, const QRectF& box, const QColor& colour);

/// The glyph as a pixmap of `size` logical pixels at the application's device pixel ratio.
QPixmap iconPixmap(QStringView name, int size, const QColor& colour);

/// The glyph as an icon for buttons, drawn afresh at whatever size the button shows it; disabled
/// buttons show it faded.
QIcon icon(QStringView name, const QColor& colour);

/// A widget showing one glyph; for labels beside texts and for icon tiles.
class IconView : public QWidget
{
    Q_OBJECT
public:
    IconView(QString name, int size, QColor colour, QWidget* parent = nullptr);

    void setGlyph(const QString& name);
    void setColor(const QColor& colour);
    const QString& glyph() const { return m_name; }
    const QColor& color() const { return m_colour; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_colour;
};

} // namespace veskar::icons
