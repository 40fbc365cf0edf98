#pragma once

// The catalogue's building blocks: status badge, survey card, status filter, list state panel and
// loading placeholders.

#include "features/search/domain/Catalogue.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <functional>

class QPushButton;
class QVariantAnimation;
class QGraphicsDropShadowEffect;

namespace veskar::search {

/// "Aktywna" on light green, or "Nieaktywna" on grey.
class StatusBadge : public QLabel
{
    Q_OBJECT
public:
    explicit StatusBadge(bool active, QWidget* parent = nullptr);
};

/// One template of the list; only its "Otwórz" button opens it.
class SurveyCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 140;
    explicit SurveyCard(const TemplateBaseInfo& info, QWidget* parent = nullptr);
    const TemplateBaseInfo& info() const { return m_info; }
    QPushButton* openButton() const { return m_open; }
    /// 0 at rest, 1 while the pointer is over the card.
    qreal hoverProgress() const { return m_hover; }

signals:
    void openRequested(const QString& templateUid, const QString& title);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void animateHover(qreal target);
    void applyHover(qreal progress);

    TemplateBaseInfo m_info;
    QPushButton* m_open = nullptr;
    QVariantAnimation* m_hoverAnimation = nullptr;
    QGraphicsDropShadowEffect* m_shadow = nullptr;
    qreal m_hover = 0;
};

/// "Aktywne" and "Wszystkie" with their counts.
class StatusFilterSegmented : public QWidget
{
    Q_OBJECT
public:
    explicit StatusFilterSegmented(QWidget* parent = nullptr);
    void setState(bool showInactive, StatusCounts counts);
    QPushButton* activeSegment() const { return m_active; }
    QPushButton* allSegment() const { return m_all; }

signals:
    /// The segment asked for: false for "Aktywne", true for "Wszystkie".
    void showInactiveRequested(bool showInactive);

private:
    QPushButton* m_active = nullptr;
    QPushButton* m_all = nullptr;
    QLabel* m_activeCount = nullptr;
    QLabel* m_allCount = nullptr;
};

/// A centred card with an icon, a title, a message and one action.
class ListStatePanel : public QWidget
{
    Q_OBJECT
public:
    enum class ActionStyle { filled, outlined };
    ListStatePanel(const QString& glyph, const QString& title, const QString& message, const QString& actionText,
                   ActionStyle actionStyle, bool isError, std::function<void()> action, bool actionHasPlus = false,
                   QWidget* parent = nullptr);
    QString title() const;
    QString message() const;
    QPushButton* actionButton() const { return m_action; }
    bool isError() const { return m_isError; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_action = nullptr;
    bool m_isError = false;
};

/// Four shimmering placeholder cards and "Ładowanie ankiet…".
class LoadingState : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingState(QWidget* parent = nullptr);
    QString message() const;

private:
    QLabel* m_message = nullptr;
};

} // namespace veskar::search
