#pragma once

// Filled-in scans made the way real ones arise, and read back through scanning's own import.
//
// Copies are printed as the printing feature prints them (a linked-pages copy stamped with its own QR
// code by writePdfQrOverlays), each page is rendered at 300 dpi, one answer of every closed question is
// marked and every open box written in with markgen's pen strokes, and the page is scanned (clean, or
// degraded as markgen degrades pages). What was marked is written beside the scans as omr-bench's
// expected.json.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veskar::backend {
class BackendClient;
}
namespace veskar::host {
class PluginRegistry;
}
namespace veskar::scanning {
struct PipelineSteps;
class ScanFilePicker;
} // namespace veskar::scanning
namespace veskar::tempfiles {
class FileRefRepository;
}

namespace veskar::seed {

struct FilledScansRequest
{
    QString templateShortUid;
    /// Linked-pages templates: the print batch (issued, or replayed, with `copies` copies) whose copies
    /// are filled in; `copyIndexes` picks them (empty: all).
    QString batchUid;
    int copies = 1;
    QList<int> copyIndexes;
    /// Standard templates: how many copies are filled in.
    int forms = 1;
    QList<int> pageIndexes; ///< pages to scan, from 0 (empty: every page)
    std::uint64_t seed = 1; ///< decides the marked answers and the strokes
    bool degraded = false;  ///< skew, noise, JPEG and the rest, as markgen draws them
    QString outDir;         ///< the scans, the plans and references, and expected.json
};

struct FilledScan
{
    QString file;
    int pageNumber = 1;
    QString copyUid;                                ///< empty on a standard template
    std::map<std::string, std::vector<int>> marked; ///< field label of the page plan -> marked bubbles
    QStringList markedAnswerUids;                   ///< the template answers marked, in page order
};

/// Throws SeedError.
std::vector<FilledScan> makeFilledScans(const std::shared_ptr<backend::BackendClient>& client,
                                        const FilledScansRequest& request);

struct ImportedScans
{
    int saved = 0;
    QStringList failures; ///< "<file>: <message>" of every page that was not saved
};

/// A scan file picker that hands the import every file of `folder`, as the folder dialog would.
std::shared_ptr<scanning::ScanFilePicker> folderScanPicker(std::shared_ptr<tempfiles::FileRefRepository> files,
                                                           QString folder);

/// Reads and saves every scan of `folder` through scanning's LocalFileImport (the real worker and model),
/// as the signed-in account of `client`, into `unit` with the completion date `date`. `decorate`, when
/// given, may wrap the pipeline's steps (to time them). Throws SeedError when the import cannot run.
ImportedScans importScanFolder(const std::shared_ptr<backend::BackendClient>& client, host::PluginRegistry& registry,
                               const QString& folder, const QString& unit, std::optional<QDate> date,
                               const std::function<void(scanning::PipelineSteps&)>& decorate = {});

} // namespace veskar::seed
