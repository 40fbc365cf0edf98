#pragma once

#include "plenko/TextStyle.h"

#include <QList>
#include <QPair>
#include <QSize>
#include <QWidget>

#include <optional>

class QTextLayout;

namespace plenko {

/// Read-only view of survey text with its markup applied. The text is laid out as plain runs
/// with formats (never as HTML: survey texts come from the backend); with a line limit the last
/// visible line is elided when the text goes on.
class MarkupText : public QWidget
{
    Q_OBJECT
public:
    enum class Overflow { clip, ellipsis };

    explicit MarkupText(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] QString text() const { return m_text; }
    /// Merged over the ambient style (the widget's font and text colour) when it inherits,
    /// replaces it otherwise.
    void setStyle(std::optional<TextStyle> style);
    void setTextAlignment(Qt::Alignment alignment);
    void setMaxLines(std::optional<int> maxLines);
    void setOverflow(Overflow overflow);

    /// The style the runs are built from.
    [[nodiscard]] TextStyle effectiveStyle() const;
    /// The text as painted, after line limit and elision.
    [[nodiscard]] QString visibleText(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Lines;
    [[nodiscard]] Lines layOut(int width) const;
    void refresh();
    void forgetMeasures() const;

    // Layouts ask the same widths many times over; shaping the text again for each ask costs more than
    // anything else in a long list of these views. Cleared whenever the text, style, font or screen change.
    struct Measures
    {
        QList<QPair<int, int>> heights; ///< width, height; the latest first
        std::optional<QSize> sizeHint;
    };
    mutable Measures m_measures;

    QString m_text;
    std::optional<TextStyle> m_style;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    std::optional<int> m_maxLines;
    Overflow m_overflow = Overflow::ellipsis;
};

} // namespace plenko
