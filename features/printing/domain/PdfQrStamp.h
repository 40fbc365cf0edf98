#pragma once

#include <QString>

namespace veskar::printing {

/// What to stamp on one page of one copy; geometry in millimetres from the page's left and top edges.
struct PdfQrStamp
{
    int pageIndex = 0;
    double pageWidthMm = 0;
    double pageHeightMm = 0;
    double leftMm = 0;
    double topMm = 0;
    double widthMm = 0;
    double heightMm = 0;
    QString templateShortUid;
    QString copyUid;

    bool operator==(const PdfQrStamp&) const = default;
};

/// The measured size of one PDF page.
struct PdfPageSize
{
    double widthMm = 0;
    double heightMm = 0;

    bool operator==(const PdfPageSize&) const = default;
};

/// Millimetres to PDF points.
inline constexpr double kPointsPerMm = 2.834645669291339;

/// The QR text of one page of a copy: {"tU":…,"jU":"legacy","p":page+1,"cId":…}, compact.
QString encodeCopyQrPayload(const PdfQrStamp& stamp);

} // namespace veskar::printing
