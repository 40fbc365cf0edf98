#pragma once

// One report page as the PDF shows it, for the editor's previews: the sidebar with the question, the
// header, the live chart view scaled to the content width and the footer, in logical pixels where the
// PDF has points. The page is recorded once into a picture and then only scaled.

#include "features/chart_report/domain/ChartPdfModel.h"

#include <QPicture>
#include <QWidget>

#include <memory>

namespace veskar::chartreport {

class ChartPdfReportPage : public QWidget
{
    Q_OBJECT
public:
    ChartPdfReportPage(ChartPdfDocument document, int questionIndex, QWidget* parent = nullptr);

    /// The page, 841.89 logical pixels wide and as tall as its content; recorded once per question
    /// content, chart type and filter, then shared.
    static std::shared_ptr<const QPicture> record(const ChartPdfDocument& document, int questionIndex);
    /// The recorded page's size in logical pixels.
    static QSizeF pageSize(const QPicture& page);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const QPicture> m_page;
};

} // namespace veskar::chartreport
