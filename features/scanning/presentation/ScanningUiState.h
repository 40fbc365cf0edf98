/*
 * Holds the scanning screen's state as one value that is replaced instead of edited: each
 * with-method copies the whole state, changes one field and returns the copy. Equality lets a
 * holder of the state tell whether two versions differ. Beside it stand the selectable units and
 * scanners, which compare by id, and the categories by which the scan list is filtered and
 * counted. A unit list from elsewhere goes through josOptionsFrom, which puts the shared unit
 * first.
 */
#pragma once

// The scanning screen's immutable state and its small presentation models.

#include "features/scanning/domain/Scan.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

namespace veskar::scanning {

enum class ViewMode { mainContentMode, sessionMode, scanListMode };

// Filters over one list, not exclusive states: `scanned` covers every scan, so a successful scan
// belongs to both `scanned` and `successes`.
enum class ScanCategory { scanned, inAnalysis, successes, failed };

// Lists the categories for iteration. A new enumerator must be added here by hand, and to the
// switches in matches, displayName and toString.
inline constexpr ScanCategory kScanCategories[] = {ScanCategory::scanned, ScanCategory::inAnalysis,
                                                   ScanCategory::successes, ScanCategory::failed};

QString displayName(ScanCategory category);
bool matches(ScanCategory category, const Scan& scan);
QList<ScanPtr> filterScans(ScanCategory category, const QList<ScanPtr>& scans);
int countScans(ScanCategory category, const QList<ScanPtr>& scans);

/// An organisational unit as the screen offers it; equal by id.
struct JosItem
{
    QString id;
    QString name;

    // Initialised at run time in the .cpp, so a static initialiser in another source file must not
    // rely on it or on all().
    static const QString kAllId;
    /// Stands for the account's shared unit "Bez jednostki", looked up or created at a session's start.
    static JosItem all();
    bool isAll() const { return id == kAllId; }
    bool operator==(const JosItem& other) const { return id == other.id; }
};

/// A scanner data source as the screen offers it; equal by id.
struct ScannerItem
{
    QString id;
    QString name;
    bool operator==(const ScannerItem& other) const { return id == other.id; }
    // Scanner takes the name first and the id second, the reverse of the field order here.
    Scanner toDomain() const { return Scanner{name, id}; }
};

struct JosOptions
{
    // True when josOptionsFrom kept at least one unit besides the shared one.
    bool hasOwnJos = false;
    QList<JosItem> items;
    // The items compare by id, so a renamed unit alone does not make two option lists unequal.
    bool operator==(const JosOptions&) const = default;
};

/// The shared-unit item first, then every unit not named "Bez jednostki" (trimmed, any case).
JosOptions josOptionsFrom(const QList<JosItem>& items);

struct ScanningUiState
{
    std::optional<ScannerItem> selectedScanner;
    std::optional<JosItem> selectedJos;
    bool isScanning = false;
    ScanCategory activeCategory = ScanCategory::scanned;
    /// Scans compared by identity (their ids).
    QList<ScanPtr> scans;
    // Ids of the scans with an answer change being saved. The zoomed viewer blocks toggling and
    // restoring for a scan while its id is in here.
    QSet<QString> savingAnswerScans;
    ViewMode viewMode = ViewMode::mainContentMode;
    ViewMode listReturnMode = ViewMode::mainContentMode;
    QStringList prominentErrors;
    std::optional<QDateTime> selectedCompletionDate;
    std::optional<QDateTime> sessionStartedAt;
    std::optional<QDateTime> sessionEndedAt;

// Generates a const method that takes the new value by parameter and moves it into a copy of the
// state. The type follows the field through decltype, so an optional field can be cleared by
// passing std::nullopt. Qt's containers share their data until written to, which keeps the copy
// cheap.
#define VESKAR_SCANNING_WITH(name, field)                                                                              \
    ScanningUiState name(decltype(field) value) const                                                                  \
    {                                                                                                                  \
        ScanningUiState next = *this;                                                                                  \
        next.field = std::move(value);                                                                                 \
        return next;                                                                                                   \
    }
    VESKAR_SCANNING_WITH(withSelectedScanner, selectedScanner)
    VESKAR_SCANNING_WITH(withSelectedJos, selectedJos)
    VESKAR_SCANNING_WITH(withIsScanning, isScanning)
    VESKAR_SCANNING_WITH(withActiveCategory, activeCategory)
    VESKAR_SCANNING_WITH(withScans, scans)
    VESKAR_SCANNING_WITH(withSavingAnswerScans, savingAnswerScans)
    VESKAR_SCANNING_WITH(withViewMode, viewMode)
    VESKAR_SCANNING_WITH(withListReturnMode, listReturnMode)
    VESKAR_SCANNING_WITH(withProminentErrors, prominentErrors)
    VESKAR_SCANNING_WITH(withSelectedCompletionDate, selectedCompletionDate)
    VESKAR_SCANNING_WITH(withSessionStartedAt, sessionStartedAt)
    VESKAR_SCANNING_WITH(withSessionEndedAt, sessionEndedAt)
#undef VESKAR_SCANNING_WITH

    bool operator==(const ScanningUiState& other) const;
};

QString toString(ViewMode mode);
QString toString(ScanCategory category);
QString toString(const ScanningUiState& state);
QDebug operator<<(QDebug out, const ScanningUiState& state);
void PrintTo(const ScanningUiState& state, std::ostream* out);

} // namespace veskar::scanning
