/*
 * Declares a view that mirrors the notifier's state and remembers the last flag and scan list it
 * drew, so that unrelated changes cost nothing. The counter cards know only their look and their
 * number; the view connects their clicks to the notifier. The accessors hand out child widgets
 * that stay owned by the widget tree.
 */
#pragma once

// The view that follows a running or finished session: header, status banner, progress card with
// its clock, the four counter cards and the footer with "Zakończ sesję".

#include "features/scanning/presentation/ScanWidgets.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace veskar::scanning {

class CounterCard : public QFrame
{
    Q_OBJECT
public:
    CounterCard(ScanCategory category, QWidget* parent = nullptr);
    void setCount(int count);
    QString countText() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_count = nullptr;
};

class ScanSessionView : public QWidget
{
    Q_OBJECT
public:
    explicit ScanSessionView(ScanningUiNotifier* notifier, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    QLabel* bannerTitle() const { return m_bannerTitle; }
    QLabel* progressTitle() const { return m_progressTitle; }
    QLabel* sessionTime() const { return m_time; }
    QProgressBar* progressBar() const { return m_bar; }
    CounterCard* counter(ScanCategory category) const { return m_counters[int(category)]; }
    QLabel* footerHint() const { return m_hint; }
    QPushButton* finishButton() const { return m_finish; }

private:
    void render();
    void renderTime();

    // Not owned; becomes null when the notifier is destroyed, which the click handlers and
    // render() check for.
    QPointer<ScanningUiNotifier> m_notifier;
    SessionClock* m_clock = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QFrame* m_banner = nullptr;
    // Really an IconView, as is m_progressIcon; render() casts both back, so nothing else may be
    // stored here.
    QWidget* m_bannerIcon = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerText = nullptr;
    QWidget* m_progressIcon = nullptr;
    QLabel* m_progressTitle = nullptr;
    QLabel* m_time = nullptr;
    QProgressBar* m_bar = nullptr;
    // Indexed by int(category); the constructor fills the slots from kScanCategories.
    CounterCard* m_counters[4] = {};
    QLabel* m_hint = nullptr;
    QPushButton* m_finish = nullptr;
    bool m_lastScanning = false;
    QList<ScanPtr> m_lastScans;
    // False until the first render(), which must draw even if the state equals the two defaults
    // above.
    bool m_rendered = false;
};

} // namespace veskar::scanning
