/*
 * Shows the notice list as cards and keeps them in a bottom-right corner. Each changed() signal
 * runs render(), which matches the cards to the newest notices and hides the whole overlay when
 * there are none. NoticeLayer places the overlay in a grid cell shared with its content;
 * floatNoticeOverlay() instead lays it over a host without touching the host's layout, and
 * CornerKeeper repositions it. Several overlays can share one list, so closing a notice in one
 * closes it in the others.
 */
#include "shared/notices/presentation/NoticeOverlay.h"

#include "shared/notices/application/AppNotices.h"
#include "shared/notices/presentation/NoticeCard.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::notices {

NoticeOverlay::NoticeOverlay(std::shared_ptr<AppNotices> notices, theme::AppTheme theme, QWidget* parent)
    : QWidget(parent)
    , m_notices(std::move(notices))
    , m_theme(std::move(theme))
    , m_column(new QVBoxLayout(this))
    , m_hiddenBar(new QFrame(this))
    , m_hiddenCount(new QLabel(m_hiddenBar))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_column->setSpacing(kSpacing);

    m_hiddenBar->setProperty("noticeHiddenBar", true);
    m_hiddenBar->setFixedWidth(NoticeCard::kWidth);
    auto* bar = new QHBoxLayout(m_hiddenBar);
    bar->setContentsMargins(12, 4, 4, 4);
    bar->addWidget(m_hiddenCount, 1);
    auto* closeAll = new QToolButton(m_hiddenBar);
    closeAll->setText(QStringLiteral("Zamknij wszystkie"));
    closeAll->setProperty("variant", QStringLiteral("text"));
    bar->addWidget(closeAll);
    m_column->addWidget(m_hiddenBar, 0, Qt::AlignRight);
    connect(closeAll, &QToolButton::clicked, m_notices.get(), &AppNotices::dismissAll);

    connect(m_notices.get(), &AppNotices::changed, this, &NoticeOverlay::render);
    // Picks up notices raised before this overlay existed, and hides it if there are none.
    render();
}

void NoticeOverlay::render()
{
    const QList<AppNotice>& all = m_notices->state();
    // With 6 notices, 4 are visible and 2 hidden, and mid(2) takes the last four, still oldest
    // first.
    const qsizetype visibleCount = std::min<qsizetype>(all.size(), kVisibleLimit);
    const qsizetype hidden = all.size() - visibleCount;
    const QList<AppNotice> visible = all.mid(hidden);

    QSet<int> visibleIds;
    for (const AppNotice& notice : visible)
        visibleIds.insert(notice.id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (visibleIds.contains(it.key())) {
            // Kept cards leave the column too, so that the loop below can add them back in list
            // order. An older notice that returns when a newer one closes then lands above the
            // rest, in a new, folded card.
            m_column->removeWidget(it.value());
            ++it;
            continue;
        }
        // Later, not now: the card's own close button may be what is running.
        m_column->removeWidget(it.value());
        // Deletion waits for the event loop, so the card is hidden now.
        it.value()->hide();
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }

    for (const AppNotice& notice : visible) {
        NoticeCard* card = m_cards.value(notice.id);
        if (!card) {
            card = new NoticeCard(notice, m_notices.get(), m_theme, this);
            m_cards.insert(notice.id, card);
        }
        m_column->addWidget(card, 0, Qt::AlignRight);
        card->show();
    }

    m_hiddenCount->setText(QStringLiteral("+%1 starszych komunikatów").arg(hidden));
    m_hiddenBar->setVisible(hidden > 0);
    setVisible(!all.isEmpty());
}

NoticeLayer::NoticeLayer(std::shared_ptr<AppNotices> notices, theme::AppTheme theme, QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
    , m_overlay(new NoticeOverlay(std::move(notices), std::move(theme), this))
{
    m_grid->setContentsMargins(0, 0, 0, 0);
    // Content and overlay share the one cell; the overlay keeps its own size in the corner.
    m_grid->addWidget(m_overlay, 0, 0, Qt::AlignRight | Qt::AlignBottom);
}

void NoticeLayer::setContent(QWidget* content)
{
    if (m_content) {
        m_grid->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_grid->addWidget(m_content, 0, 0);
        m_content->show();
    }
    // A widget added later is stacked above its siblings, so new content would cover the overlay.
    m_overlay->raise();
}

namespace {

/// Keeps a floating overlay at its host's bottom-right corner as either of them changes size.
class CornerKeeper : public QObject
{
public:
    // The overlay owns the keeper, so the two go together.
    CornerKeeper(QWidget* host, NoticeOverlay* overlay)
        : QObject(overlay)
        , m_host(host)
        , m_overlay(overlay)
    {
        host->installEventFilter(this);
        overlay->installEventFilter(this);
    }

    void place()
    {
        // Size first, as the position depends on it: a 432 x 100 overlay in a 700 x 500 host goes
        // to (268, 400).
        m_overlay->adjustSize();
        m_overlay->move(m_host->width() - m_overlay->width(), m_host->height() - m_overlay->height());
        m_overlay->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // The filter runs before the watched widget handles the event, so placing is queued until
        // the layout has caught up. Returning false lets the event through.
        if ((watched == m_host && type == QEvent::Resize)
            || (watched == m_overlay && (type == QEvent::LayoutRequest || type == QEvent::Show)))
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* m_host;
    NoticeOverlay* m_overlay;
};

} // namespace

NoticeOverlay* floatNoticeOverlay(QWidget* host, std::shared_ptr<AppNotices> notices, theme::AppTheme theme)
{
    auto* overlay = new NoticeOverlay(std::move(notices), std::move(theme), host);
    auto* keeper = new CornerKeeper(host, overlay);
    keeper->place();
    return overlay;
}

} // namespace veskar::notices
