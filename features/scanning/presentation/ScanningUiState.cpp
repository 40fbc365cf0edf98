/*
 * Turns scanning-screen state into what the screen and the diagnostics need: labels, filtered
 * lists, counts, the selectable units and a one-line text form. matches is the single rule that
 * ties a scan's status to a category, and both filterScans and countScans go through it, so a list
 * and its counter agree. The free functions keep no state and leave their arguments unchanged. The
 * printing functions meet in toString for ScanningUiState, which QDebug and stream output both
 * call.
 */
#include "features/scanning/presentation/ScanningUiState.h"

#include <QLocale>

namespace veskar::scanning {

// A reserved id: JosItem compares by id alone, so an item carrying this id equals all() whatever
// its name says.
const QString JosItem::kAllId = QStringLiteral("__all__");

JosItem JosItem::all()
{
    return JosItem{kAllId, QStringLiteral("Bez jednostki")};
}

QString displayName(ScanCategory category)
{
    switch (category) {
    case ScanCategory::scanned:
        return QStringLiteral("Wszystkie");
    case ScanCategory::inAnalysis:
        return QStringLiteral("W analizie");
    case ScanCategory::successes:
        return QStringLiteral("Gotowe");
    case ScanCategory::failed:
        return QStringLiteral("Błędy");
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer; the
    // label is then a null string.
    return {};
}

// The categories overlap, since `scanned` takes every scan. A status that none of the other cases
// tests, such as the one statusName calls Cancelled, shows up under `scanned` alone, so the other
// three counts can add up to less than the total.
bool matches(ScanCategory category, const Scan& scan)
{
    const ScanStatus& status = scan.status();
    switch (category) {
    case ScanCategory::scanned:
        return true;
    case ScanCategory::inAnalysis:
        // A scan that has not started loading counts as in analysis too, so it does not drop out
        // of the narrower lists while it waits.
        return std::holds_alternative<ScanInitial>(status) || std::holds_alternative<ScanLoading>(status);
    case ScanCategory::successes:
        return std::holds_alternative<ScanSuccess>(status);
    case ScanCategory::failed:
        return std::holds_alternative<ScanFailure>(status);
    }
    return false;
}

QList<ScanPtr> filterScans(ScanCategory category, const QList<ScanPtr>& scans)
{
    QList<ScanPtr> out;
    for (const ScanPtr& scan : scans) {
        if (matches(category, *scan))
            out.append(scan);
    }
    return out;
}

// Gives the size filterScans would return for the same arguments, without building the list. The
// pointers are dereferenced unchecked, so the list must hold no null.
int countScans(ScanCategory category, const QList<ScanPtr>& scans)
{
    int count = 0;
    for (const ScanPtr& scan : scans)
        count += matches(category, *scan) ? 1 : 0;
    return count;
}

JosOptions josOptionsFrom(const QList<JosItem>& items)
{
    // Lowercased once here and compared with each trimmed, lowercased name, so " BEZ Jednostki "
    // is dropped as a duplicate of the shared item put first.
    const QString shared = JosItem::all().name.toLower();
    JosOptions options;
    options.items.append(JosItem::all());
    for (const JosItem& item : items) {
        if (item.name.trimmed().toLower() == shared)
            continue;
        options.items.append(item);
    }
    // The shared item is already in the list, so more than one entry means at least one other unit
    // survived the filter. Empty input gives one item and false.
    options.hasOwnJos = options.items.size() > 1;
    return options;
}

// The selected scanner and unit compare through their own operator==, by id, so a new name under
// an old id leaves two states equal.
bool ScanningUiState::operator==(const ScanningUiState& other) const
{
    // Scans by identity: a replaced scan is a different object even under the same id.
    return selectedScanner == other.selectedScanner && selectedJos == other.selectedJos
           && isScanning == other.isScanning && activeCategory == other.activeCategory && scans == other.scans
           && savingAnswerScans == other.savingAnswerScans && viewMode == other.viewMode
           && listReturnMode == other.listReturnMode && prominentErrors == other.prominentErrors
           && selectedCompletionDate == other.selectedCompletionDate && sessionStartedAt == other.sessionStartedAt
           && sessionEndedAt == other.sessionEndedAt;
}

// Gives the identifier for diagnostic text, not a label for the user.
QString toString(ViewMode mode)
{
    switch (mode) {
    case ViewMode::mainContentMode:
        return QStringLiteral("ViewMode.mainContentMode");
    case ViewMode::sessionMode:
        return QStringLiteral("ViewMode.sessionMode");
    case ViewMode::scanListMode:
        return QStringLiteral("ViewMode.scanListMode");
    }
    return {};
}

QString toString(ScanCategory category)
{
    switch (category) {
    case ScanCategory::scanned:
        return QStringLiteral("ScanCategory.scanned");
    case ScanCategory::inAnalysis:
        return QStringLiteral("ScanCategory.inAnalysis");
    case ScanCategory::successes:
        return QStringLiteral("ScanCategory.successes");
    case ScanCategory::failed:
        return QStringLiteral("ScanCategory.failed");
    }
    return {};
}

namespace {

QString optionalText(const std::optional<QDateTime>& value)
{
    return value ? value->toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

QString statusName(const ScanStatus& status)
{
    // Indexed by the variant's position, so the names must keep the order of ScanStatus's
    // alternatives. An alternative added there without a name here would read past the end of the
    // array.
    static const char* const names[] = {"Initial", "Loading", "Success", "Failure", "Cancelled"};
    return QString::fromLatin1(names[status.index()]);
}

} // namespace

QString toString(const ScanningUiState& state)
{
    QStringList scans;
    for (const ScanPtr& scan : state.scans)
        scans.append(QStringLiteral("Scan(%1, %2)").arg(scan->id(), statusName(scan->status())));
    QStringList saving(state.savingAnswerScans.begin(), state.savingAnswerScans.end());
    // A QSet has no fixed iteration order; sorting gives equal states the same text.
    saving.sort();
    return QStringLiteral("ScanningUiState(selectedScanner: %1, selectedJos: %2, isScanning: %3, activeCategory: %4, "
                          "scans: [%5], savingAnswerScans: {%6}, viewMode: %7, listReturnMode: %8, "
                          "prominentErrors: [%9], selectedCompletionDate: %10, sessionStartedAt: %11, "
                          "sessionEndedAt: %12)")
        .arg(state.selectedScanner ? QStringLiteral("ScannerItem(%1)").arg(state.selectedScanner->id)
                                   : QStringLiteral("null"),
             state.selectedJos ? QStringLiteral("JosItem(%1, %2)").arg(state.selectedJos->id, state.selectedJos->name)
                               : QStringLiteral("null"),
             state.isScanning ? QStringLiteral("true") : QStringLiteral("false"), toString(state.activeCategory),
             scans.join(QStringLiteral(", ")), saving.join(QStringLiteral(", ")), toString(state.viewMode),
             toString(state.listReturnMode), state.prominentErrors.join(QStringLiteral(", ")))
        .arg(optionalText(state.selectedCompletionDate), optionalText(state.sessionStartedAt),
             optionalText(state.sessionEndedAt));
}

QDebug operator<<(QDebug out, const ScanningUiState& state)
{
    // Puts the stream's formatting back on return, so noquote does not leak into what the caller
    // prints next.
    QDebugStateSaver saver(out);
    out.noquote() << toString(state);
    return out;
}

void PrintTo(const ScanningUiState& state, std::ostream* out)
{
    *out << toString(state).toStdString();
}

} // namespace veskar::scanning
