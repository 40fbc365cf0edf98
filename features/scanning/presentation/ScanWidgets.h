#pragma once

// Pieces every view of the scanning screen shares: the frame, the session clock, the copy-and-page
// line, panels, the fixed state colours and the cross-fading stack.

#include "features/scanning/presentation/ScanningUiNotifier.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

class QVBoxLayout;

namespace veskar::scanning {

namespace colors {
inline const QColor green = QColor::fromRgba(0xFF18794E);
inline const QColor greenSurface = QColor::fromRgba(0xFFEAF7EF);
inline const QColor red = QColor::fromRgba(0xFFB42318);
inline const QColor blue = QColor::fromRgba(0xFF2563EB);
inline const QColor amber = QColor::fromRgba(0xFFA15C05);
} // namespace colors

/// A page image the list already holds, handed to the viewer so the opened page shows at once: the
/// decoded thumbnail of the file at `path`, whose full image is `natural` pixels large.
struct InitialImageData
{
    QString path;
    QImage image;
    QSize natural;
};

/// Animations run at their lengths unless switched off (tests switch them off).
void setScanningAnimationsEnabled(bool enabled);
int animationMs(int ms);

/// The content of one view, scrolling as a whole, centred, at most 1580 wide, margins 38/32/38/46.
class ScanScreenFrame : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScanScreenFrame(QWidget* parent = nullptr);
    /// A new frame filling `view` edge to edge; returns the frame's column.
    static QVBoxLayout* fill(QWidget* view);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column = nullptr;
};

/// A rounded panel with an outline (radius 22).
class Panel : public QFrame
{
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr, bool shadow = false);
};

/// Ticks once a second while a session runs; stops when it ends or the owner goes.
class SessionClock : public QObject
{
    Q_OBJECT
public:
    SessionClock(ScanningUiNotifier* notifier, QObject* parent);
    std::chrono::milliseconds duration() const;
    bool isTicking() const { return m_timer.isActive(); }

signals:
    void tick();

private:
    void sync();
    QPointer<ScanningUiNotifier> m_notifier;
    QDateTime m_now = QDateTime::currentDateTime();
    std::optional<QDateTime> m_start;
    std::optional<QDateTime> m_end;
    QTimer m_timer;
};

/// The session clock tile: nothing before the first session, then "Czas sesji: …" or "Ostatnia sesja: …".
class SessionTimer : public QFrame
{
    Q_OBJECT
public:
    explicit SessionTimer(ScanningUiNotifier* notifier, QWidget* parent = nullptr);
    QString text() const;
    SessionClock* clock() const { return m_clock; }

private:
    void render();
    QPointer<ScanningUiNotifier> m_notifier;
    SessionClock* m_clock = nullptr;
    QWidget* m_icon = nullptr;
    QLabel* m_label = nullptr;
};

/// "Egzemplarz: " with the copy id's first 8 characters and, when asked, "Strona N"; nothing at all
/// unless both the copy id and the page number are known.
class ScanPageInfo : public QWidget
{
    Q_OBJECT
public:
    ScanPageInfo(QWidget* parent = nullptr);
    void setScan(const ScanPtr& scan, bool showPage);
    QLabel* copyLabel() const { return m_copy; }
    QLabel* pageLabel() const { return m_page; }

private:
    QLabel* m_copy = nullptr;
    QLabel* m_page = nullptr;
};

/// A stack whose page changes cross-fade (300 ms).
class FadingStack : public QStackedWidget
{
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;
    void fadeTo(QWidget* page);
};

/// A label that never reads its text as markup.
QLabel* textLabel(const QString& text, const char* style, QWidget* parent = nullptr);

} // namespace veskar::scanning
