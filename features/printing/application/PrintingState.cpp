/*
 * Renders a printing state and its parts as one line of text for logs and test output, and decides
 * whether printing may start. The text is built by a set of textOf overloads, one per field type,
 * which the list and optional templates call for their elements, so a nested value such as an
 * optional list of placements resolves step by step. Absent values come out as "null". The debug
 * stream and PrintTo both go through the same toString, so their wording agrees.
 */
#include "features/printing/application/PrintingState.h"

#include <QDebug>
#include <QStringList>

#include <ostream>

namespace veskar::printing {

namespace {

QString textOf(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(int value)
{
    return QString::number(value);
}

QString textOf(const QString& value)
{
    return value;
}

QString textOf(const QByteArray& bytes)
{
    // The content would be megabytes of numbers; the size says what matters in a log.
    return QStringLiteral("Uint8List(%1 bytes)").arg(bytes.size());
}

QString textOf(templates::SurveyType type)
{
    return templates::toString(type);
}

QString textOf(const templates::TemplateQrPlacement& p)
{
    return QStringLiteral("TemplateQrPlacement(pageIndex: %1, pageWidthMm: %2, pageHeightMm: %3, leftMm: %4, "
                          "topMm: %5, widthMm: %6, heightMm: %7)")
        .arg(p.pageIndex)
        .arg(p.pageWidthMm)
        .arg(p.pageHeightMm)
        .arg(p.leftMm)
        .arg(p.topMm)
        .arg(p.widthMm)
        .arg(p.heightMm);
}

// Model, location and comment are left out of the text. The multi-argument arg() fills the places
// in one pass, so a "%1" inside a printer's name stays as it is.
QString textOf(const PrinterPtr& printer)
{
    if (!printer)
        return QStringLiteral("null");
    return QStringLiteral("PrinterInfo(url: %1, name: %2, isDefault: %3, isAvailable: %4)")
        .arg(printer->url, printer->name, textOf(printer->isDefault), textOf(printer->isAvailable));
}

QString textOf(const PrintBatch& batch)
{
    QStringList copies;
    for (const SurveyCopy& copy : batch.copies)
        copies << QStringLiteral("SurveyCopy(uid: %1, copyIndex: %2)").arg(copy.uid).arg(copy.copyIndex);
    return QStringLiteral("PrintBatch(uid: %1, templateShortUid: %2, copies: [%3])")
        .arg(batch.uid, batch.templateShortUid, copies.join(QStringLiteral(", ")));
}

QString textOf(PrintOutcome outcome)
{
    return toString(outcome);
}

QString textOf(const AppErrorPtr& error)
{
    return error ? error->technicalMessage() : QStringLiteral("null");
}

// Must stand before the optional overload: an optional list of placements finds this one by
// ordinary lookup, since neither QList nor the placement type brings this namespace into the
// search.
template<typename T>
QString textOf(const QList<T>& list)
{
    QStringList items;
    for (const T& item : list)
        items << textOf(item);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

template<typename T>
QString textOf(const std::optional<T>& value)
{
    return value ? textOf(*value) : QStringLiteral("null");
}

} // namespace

QString toString(PrintOutcome outcome)
{
    switch (outcome) {
    case PrintOutcome::notAttempted:
        return QStringLiteral("PrintOutcome.notAttempted");
    case PrintOutcome::success:
        return QStringLiteral("PrintOutcome.success");
    case PrintOutcome::failure:
        return QStringLiteral("PrintOutcome.failure");
    }
    // Reached only by a value outside the enumerators; it gives a null string.
    return {};
}

// Placements are demanded for linked pages alone, and an empty list counts as present. A pending
// run does not block printing: with 5 copies and 3 submitted, 2 remain and the run can be resumed.
// With 5 of 5 submitted, or a count of 0, nothing remains and the answer is false.
bool canPrint(const PrintingState& s)
{
    return s.pdfData && s.surveyType && (*s.surveyType != templates::SurveyType::linkedPages || s.qrPlacements)
           && s.isTemplateAvailable && s.selectedPrinter && s.remainingCopies() > 0 && !s.isLoadingPdf
           && !s.isLoadingPrintersList && !s.isPrintingInProgress;
}

QString toString(const PrintingState& s)
{
    // Joined with + instead of arg(), so percent signs in names or messages are never taken for
    // places to fill.
    return QStringLiteral("PrintingState(pdfData: ") + textOf(s.pdfData) + QStringLiteral(", templateShortUid: ")
           + textOf(s.templateShortUid) + QStringLiteral(", surveyType: ") + textOf(s.surveyType)
           + QStringLiteral(", qrPlacements: ") + textOf(s.qrPlacements) + QStringLiteral(", isTemplateAvailable: ")
           + textOf(s.isTemplateAvailable) + QStringLiteral(", printers: ") + textOf(s.printers)
           + QStringLiteral(", copiesNumber: ") + textOf(s.copiesNumber) + QStringLiteral(", selectedPrinter: ")
           + textOf(s.selectedPrinter) + QStringLiteral(", printOutcome: ") + textOf(s.printOutcome)
           + QStringLiteral(", isPrintingInProgress: ") + textOf(s.isPrintingInProgress)
           + QStringLiteral(", hasPendingPrint: ") + textOf(s.hasPendingPrint) + QStringLiteral(", printBatchUid: ")
           + textOf(s.printBatchUid) + QStringLiteral(", printBatch: ") + textOf(s.printBatch)
           + QStringLiteral(", submittedCopies: ") + textOf(s.submittedCopies)
           + QStringLiteral(", isLoadingPrintersList: ") + textOf(s.isLoadingPrintersList)
           + QStringLiteral(", isLoadingPdf: ") + textOf(s.isLoadingPdf) + QStringLiteral(", pdfError: ")
           + textOf(s.pdfError) + QLatin1Char(')');
}

QDebug operator<<(QDebug out, const PrintingState& state)
{
    // Gives the caller's stream its quoting and spacing back on return; without it noquote and
    // nospace would leak into later output.
    QDebugStateSaver saver(out);
    out.noquote().nospace() << toString(state);
    return out;
}

// GoogleTest finds this overload by the argument's type, so it has to stay in the state's
// namespace.
void PrintTo(const PrintingState& state, std::ostream* out)
{
    *out << toString(state).toStdString();
}

} // namespace veskar::printing
