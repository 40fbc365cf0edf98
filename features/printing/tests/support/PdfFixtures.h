#pragma once

// Small PDFs for the printing tests: hand-made pages (qpdf) and real linked-pages forms (plenko).

#include "shared/templates/domain/TemplateQrPlacement.h"
#include "support/HandMadePdf.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace veskar::printing::testing {

/// An A4 page with a grey square unless a case says otherwise.
struct PageSpec : pdfium::testing::HandMadePage
{
    PageSpec()
    {
        mediaBox = "[0 0 595.2756 841.8898]";
        content = "0.5 g 0 0 100 100 re f\n";
    }
};

QByteArray makePdf(const QList<PageSpec>& pages);

struct Form
{
    QByteArray pdf;
    QList<templates::TemplateQrPlacement> placements;
};

/// A linked-pages plenko form with a logo, `pages` pages long (about), with its QR placements.
Form linkedForm(const std::string& shortUid, int questions);

/// Page `index` rendered at `dpi` on white.
QImage renderPage(const QByteArray& pdf, int index, int dpi);

/// The QR text of a page image read by the recognition engine's worker; none when unreadable.
std::optional<std::string> readQrWithEngine(const QImage& page);

/// Saves the bytes under build/printing-out/ for a look afterwards.
void keepOutput(const QString& name, const QByteArray& bytes);

} // namespace veskar::printing::testing
