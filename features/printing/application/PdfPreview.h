#pragma once

// Page images of the selected template's PDF for the printing preview.

#include <veskar/di/AsyncNotifier.h>
#include <veskar/di/Provider.h>

#include <QByteArray>
#include <QList>

#include <functional>

class QDebug;

namespace veskar::printing {

/// The key of a preview: the byte buffer itself. Two keys are the same entry only when they share
/// the very buffer (ordered by its address, never by content); the key keeps the buffer alive, so
/// no other PDF can take over its address while the entry exists.
struct PdfBytesKey
{
    QByteArray bytes;

    bool operator<(const PdfBytesKey& other) const
    {
        return std::less<const char*>()(bytes.constData(), other.bytes.constData());
    }
};
QDebug operator<<(QDebug out, const PdfBytesKey& key);

/// One PNG per page, in page order; an empty list when the entry was disposed while rendering.
using PdfPreviewPages = di::AsyncNotifier<QList<QByteArray>>;

/// Disposed when nothing watches it; disposal cancels the rendering. Re-run by invalidating it.
extern const di::Family<PdfPreviewPages, PdfBytesKey> pdfPreviewProvider;

} // namespace veskar::printing
