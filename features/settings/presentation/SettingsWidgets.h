#pragma once

// Building blocks shared by the settings tabs.

#include <QFrame>
#include <QLabel>

class QVBoxLayout;

namespace veskar::settings {

/// A label of the given size and weight; for the emphasised texts the type scale has no style for.
QLabel* weightedLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent = nullptr);
/// A label in one of the theme's text styles ("titleLarge", "bodySmall", …).
QLabel* styledLabel(const QString& text, const char* textStyle, QWidget* parent = nullptr);

/// A bordered card with rounded corners holding a tab's content.
class SettingsPanel : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return m_content; }

private:
    QVBoxLayout* m_content = nullptr;
};

/// An icon tile, a title, a subtitle and an optional control at the right end.
class PanelHeader : public QWidget
{
    Q_OBJECT
public:
    /// `glyph` names the tile's icon in the icon font.
    PanelHeader(const QString& glyph, const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
                QWidget* parent = nullptr);
};

/// An information icon, a bold title and a text.
class SettingsInfoBanner : public QFrame
{
    Q_OBJECT
public:
    SettingsInfoBanner(const QString& title, const QString& text, QWidget* parent = nullptr);
};

/// A semi-bold label above a field.
class PanelFieldLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PanelFieldLabel(const QString& text, QWidget* parent = nullptr);
};

/// A panel with a centred progress indicator, 180 logical pixels high.
class PanelLoader : public SettingsPanel
{
    Q_OBJECT
public:
    static constexpr int kHeight = 180;
    explicit PanelLoader(QWidget* parent = nullptr);
};

} // namespace veskar::settings
