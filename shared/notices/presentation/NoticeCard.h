#pragma once

#include "shared/notices/application/AppNotice.h"

#include <QFrame>
#include <QPointer>

class QPlainTextEdit;
class QToolButton;

namespace veskar::theme {
struct AppTheme;
}

namespace veskar::notices {

class AppNotices;

/// One notice: icon, message and close button; the action button and the folded technical details
/// when the notice has them. The unfolded flag lives here, so it lasts while the card is shown.
class NoticeCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;
    /// One width for every card, so wrapped messages get their full height and the column lines up.
    static constexpr int kWidth = 400;
    static constexpr int kDetailsMaxHeight = 180;

    NoticeCard(AppNotice notice, AppNotices* notices, const theme::AppTheme& theme, QWidget* parent = nullptr);

    int noticeId() const noexcept { return m_notice.id; }
    bool isUnfolded() const noexcept { return m_unfolded; }

private:
    void addDetails(QLayout* layout);
    void toggleDetails();
    void copyDetails();
    void showFoldIcon();

    AppNotice m_notice;
    QPointer<AppNotices> m_notices; // the list outlives its cards, but a card must not assume it
    bool m_unfolded = false;
    QColor m_muted;
    QToolButton* m_toggle = nullptr;
    QPlainTextEdit* m_details = nullptr;
};

} // namespace veskar::notices
