#pragma once

// The organisation logo: the preview box of the organisation tab and the full-screen pan-and-zoom view.

#include <QByteArray>
#include <QDialog>
#include <QGraphicsView>
#include <QImage>

class QLabel;

namespace veskar::settings {

/// The logo scaled to fit a box 190 pixels high, or "Brak logo" when the bytes are not an image.
class LogoPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 190;

    explicit LogoPreview(QWidget* parent = nullptr);
    void setLogo(const QByteArray& bytes);
    bool hasImage() const { return !m_image.isNull(); }
    QLabel* emptyLabel() const { return m_empty; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QByteArray m_bytes;
    QImage m_image;
    QLabel* m_empty = nullptr; // the placeholder "_EmptyLogo"
    QLabel* m_hint = nullptr;
};

/// Pans by dragging and zooms with the wheel between 0.5 and 4 times; a click without a drag is a tap.
class LogoZoomView : public QGraphicsView
{
    Q_OBJECT
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;

    explicit LogoZoomView(const QImage& image, QWidget* parent = nullptr);
    /// Relative to the logo fitted into the view.
    double zoom() const { return m_zoom; }
    /// Clamped to 0.5 to 4.
    void setZoom(double zoom);

signals:
    void tapped();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyTransform();

    QSizeF m_imageSize;
    double m_zoom = 1.0;
    QPoint m_pressPos;
};

/// Covers the whole window over a 90 % opaque backdrop; a click on the image area closes it.
class FullScreenLogoDialog : public QDialog
{
    Q_OBJECT
public:
    FullScreenLogoDialog(const QByteArray& logo, QWidget* parent = nullptr);
    LogoZoomView* zoomView() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    LogoZoomView* m_view = nullptr; // null when the logo cannot be decoded
};

} // namespace veskar::settings
