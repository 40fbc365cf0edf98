#pragma once

// Painted answer charts: bars with an axis, a donut with its legend, and a table. Every view paints
// from the rows it is given and the width it has, so the same drawing also renders into an image (the
// PNG export and the chart report). Numbers stand right-aligned in fixed columns, which keeps them in
// line without a tabular-figures font switch (Qt 6.4 has none).

#include "features/survey_results/domain/ChartModel.h"

#include <QImage>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

namespace plenko {
class MarkupText;
}

namespace veskar::results {

class AnswerChartView : public QWidget
{
    Q_OBJECT
public:
    explicit AnswerChartView(QWidget* parent = nullptr);
    ~AnswerChartView() override;

    void setRows(QList<AnswerCount> rows);
    const QList<AnswerCount>& rows() const { return m_rows; }
    /// Off: every change shows its final drawing at once.
    void setAnimated(bool animated);
    bool isAnimated() const { return m_animated; }

    /// The chart drawn `width` logical pixels wide at `pixelRatio`, always in its final state.
    QImage capture(int width, qreal pixelRatio) const;
    /// Whether the compact arrangement is used at `width`.
    virtual bool isCompactAt(int width) const = 0;
    /// One label per bar or row: "Tak: 12,5%, 3 odpowiedzi".
    QStringList accessibleLabels() const;
    /// The least height of the chart area, whatever the rows need.
    void setMinimumArea(int height);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    virtual int contentHeight(int width) const = 0;
    /// `progress` runs from 0 to 1 while an animation plays: shares go from `from()` to the rows'.
    virtual void paintContent(QPainter& painter, int width, int height, double progress) const = 0;
    virtual int animationMs() const = 0;
    /// The shown share (0..1) of row `index` at `progress`.
    double shareAt(int index, double progress, const QList<double>& targets) const;
    /// Paints survey text with its markup in `box`, limited to `maxLines`, centred vertically.
    /// The height of survey text laid out at `width`, at most `maxLines` lines.
    int markupHeight(const QString& text, int width, double fontSize, int weight, int maxLines) const;
    void paintMarkup(QPainter& painter, const QRect& box, const QString& text, double fontSize, int weight,
                     const QColor& colour, int maxLines, Qt::Alignment alignment) const;
    /// Target shares of each row as the view draws them (bars: percentage; donut: count of total).
    virtual QList<double> targetShares() const = 0;

private:
    void paintPlaceholder(QPainter& painter, int width, int height) const;

    QList<AnswerCount> m_rows;
    QList<double> m_from;
    bool m_animated = true;
    double m_progress = 1.0;
    bool m_shownOnce = false;
    int m_minimumArea = 0;
    QVariantAnimation m_animation;
    std::unique_ptr<plenko::MarkupText> m_text;
};

class AnswerFrequencyChart : public AnswerChartView
{
    Q_OBJECT
public:
    using AnswerChartView::AnswerChartView;
    bool isCompactAt(int width) const override { return width < 520; }

protected:
    /// Each compact row's first line: its answer text (up to two lines) beside the numbers, at least 20 px.
    QList<int> compactTextHeights(int width) const;
    int contentHeight(int width) const override;
    void paintContent(QPainter& painter, int width, int height, double progress) const override;
    int animationMs() const override { return 380; }
    QList<double> targetShares() const override;
};

class AnswerPieChart : public AnswerChartView
{
    Q_OBJECT
public:
    using AnswerChartView::AnswerChartView;
    bool isCompactAt(int width) const override { return width < 380; }
    /// The donut's side at `width`.
    static int donutSide(int width);

protected:
    int contentHeight(int width) const override;
    void paintContent(QPainter& painter, int width, int height, double progress) const override;
    int animationMs() const override { return 420; }
    QList<double> targetShares() const override;

private:
    int legendHeight() const;
    void paintLegend(QPainter& painter, const QRect& box) const;
};

class AnswerTable : public AnswerChartView
{
    Q_OBJECT
public:
    explicit AnswerTable(QWidget* parent = nullptr);
    bool isCompactAt(int width) const override { return width < 560; }
    static int numberColumnWidth(int width) { return width < 560 ? 76 : 150; }

protected:
    int contentHeight(int width) const override;
    void paintContent(QPainter& painter, int width, int height, double progress) const override;
    int animationMs() const override { return 0; }
    QList<double> targetShares() const override;
};

/// Mean, median and valued marks of a numeric-scale chart, full (tiles) or compact (one line).
class NumericStatsStrip : public QWidget
{
    Q_OBJECT
public:
    NumericStatsStrip(std::optional<NumericAnswerStats> stats, bool compact, QWidget* parent = nullptr);
};

/// The part `area` of `widget` and its children, as laid out now, painted on `background` at
/// `pixelRatio`: an image of area.size() × pixelRatio pixels that does not depend on any screen.
QImage captureWidget(QWidget& widget, const QRect& area, qreal pixelRatio, const QColor& background = Qt::white);

/// The view of a chart type, animated as the question details show it.
AnswerChartView* makeChartView(ChartType type, QWidget* parent = nullptr);

} // namespace veskar::results
