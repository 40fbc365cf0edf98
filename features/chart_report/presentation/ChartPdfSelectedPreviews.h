#pragma once

// Side-by-side page previews of the marked questions: up to four cards, or three and a tile that
// leads to the rest.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;

namespace veskar::chartreport {

/// How the tiles fill the grid: columns, rows and every row's height.
struct PreviewGrid
{
    int columns = 1;
    int rows = 0;
    double height = 0;
    double rowHeight = 0;

    bool operator==(const PreviewGrid&) const = default;
};

/// Two columns from 360 pixels when the text is not scaled past 1.5; rows of at least 180 × s with
/// gaps of 14, stretched to the available height.
PreviewGrid previewGrid(int tiles, double width, double availableHeight, double textScale);

/// "pozostałe pytania" below 5, "pozostałych pytań" from 5 on.
QString remainingWords(int remaining);

/// Builds the page replica of a question, scaled to fit the card.
using PageViewFactory = std::function<QWidget*(const ReportSnapshot& document, int index)>;

class ChartPdfSelectedPreviews : public QWidget
{
    Q_OBJECT
public:
    ChartPdfSelectedPreviews(ReportSnapshot document, QList<int> marked, std::function<void(int)> open,
                             std::function<void()> remaining, bool enabled, PageViewFactory pageView,
                             QWidget* parent = nullptr);

    /// The indices shown as cards.
    const QList<int>& cards() const { return m_cards; }
    /// The number behind the "r+" tile; none without a tile.
    std::optional<int> remainingCount() const { return m_remaining; }
    const PreviewGrid& grid() const { return m_grid; }
    /// Whether the card is too low (below 260 × s) and its content stands at 420 × s in a scroll.
    bool isContentFixed() const { return m_contentFixed; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void fitContent();

    QList<int> m_cards;
    std::optional<int> m_remaining;
    PreviewGrid m_grid;
    QList<QWidget*> m_tiles;
    QScrollArea* m_outer = nullptr;
    QWidget* m_body = nullptr;
    bool m_contentFixed = false;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_gridHost = nullptr;
};

} // namespace veskar::chartreport
