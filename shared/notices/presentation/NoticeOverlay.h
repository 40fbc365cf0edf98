#pragma once

#include "shared/theme/AppTheme.h"

#include <QMap>
#include <QWidget>

#include <memory>

class QLabel;
class QFrame;
class QGridLayout;
class QVBoxLayout;

namespace veskar::notices {

class AppNotices;
class NoticeCard;

/// The newest four notices as cards in a right-aligned column, newest at the bottom, with a bar for
/// the older ones. Hidden while the list is empty. Stack it over a page at the bottom-right corner,
/// for example with NoticeLayer.
class NoticeOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kVisibleLimit = 4;
    static constexpr int kMargin = 16;
    static constexpr int kSpacing = 8;

    NoticeOverlay(std::shared_ptr<AppNotices> notices, theme::AppTheme theme, QWidget* parent = nullptr);

private:
    void render();

    std::shared_ptr<AppNotices> m_notices;
    theme::AppTheme m_theme;
    QVBoxLayout* m_column = nullptr;
    QFrame* m_hiddenBar = nullptr;
    QLabel* m_hiddenCount = nullptr;
    // Cards by notice id, so a card keeps its unfolded state while others come and go.
    QMap<int, NoticeCard*> m_cards;
};

/// A frame that shows one content widget with the notice overlay above it, in the bottom-right corner.
class NoticeLayer : public QWidget
{
    Q_OBJECT
public:
    NoticeLayer(std::shared_ptr<AppNotices> notices, theme::AppTheme theme, QWidget* parent = nullptr);

    /// Replaces the content; the layer takes ownership and deletes the previous content.
    void setContent(QWidget* content);
    QWidget* content() const noexcept { return m_content; }
    NoticeOverlay* overlay() const noexcept { return m_overlay; }

private:
    QGridLayout* m_grid = nullptr;
    NoticeOverlay* m_overlay = nullptr;
    QWidget* m_content = nullptr;
};

/// Shows the notices over `host` too, in its bottom-right corner, for as long as `host` lives. For a
/// modal dialog: the main window's overlay lies behind it, so a notice raised while it is open (a save
/// it started, say) would otherwise go unseen.
NoticeOverlay* floatNoticeOverlay(QWidget* host, std::shared_ptr<AppNotices> notices, theme::AppTheme theme);

} // namespace veskar::notices
