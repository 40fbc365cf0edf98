#include "features/printing/domain/PdfQrStamp.h"

#include <plenko/QrPayload.h>

namespace veskar::printing {

QString encodeCopyQrPayload(const PdfQrStamp& stamp)
{
    plenko::QrPayload payload;
    payload.tU = stamp.templateShortUid.toStdString();
    std::string text = payload.encode(stamp.pageIndex + 1);
    // The form's text is a compact object: the copy member goes in before its closing brace.
    text.pop_back();
    text += ",\"cId\":" + plenko::jsonStringLiteral(stamp.copyUid.toStdString()) + "}";
    return QString::fromStdString(text);
}

} // namespace veskar::printing
