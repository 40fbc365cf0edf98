#pragma once

#include <QList>

#include <optional>

namespace veskar::templates {

/// Where the QR square of one PDF page lies, in millimetres from the page's left and top edges.
struct TemplateQrPlacement
{
    int pageIndex = 0;
    double pageWidthMm = 0;
    double pageHeightMm = 0;
    double leftMm = 0;
    double topMm = 0;
    double widthMm = 0;
    double heightMm = 0;

    /// Inside a positive page, of positive size, with finite values; not necessarily square.
    bool isValid() const;
    bool operator==(const TemplateQrPlacement&) const = default;
};

/// One valid placement per page, in page order from page 0; `pageCount`, when given, must match.
bool areTemplateQrPlacementsValid(const QList<TemplateQrPlacement>& placements,
                                  std::optional<int> pageCount = std::nullopt);

} // namespace veskar::templates
