#pragma once

#include "veskar/PluginChannel.h"

#include <QString>

#include <chrono>
#include <memory>

namespace veskar::host {

struct ScannerPluginOptions
{
    QString helperProgram; ///< empty: veskar-sane-helper beside the program
    QString saneConfigDir; ///< SANE_CONFIG_DIR for the helper; empty: the environment's
    QString pagesFolder;   ///< private folder for scanned pages; empty: "scanner-pages" in the app's data folder
    std::chrono::milliseconds listLimit{std::chrono::seconds(30)};
    std::chrono::milliseconds scanLimit{std::chrono::minutes(5)};
};

/// The scanners of the system on channels::scanner, through SANE in the helper program
/// veskar-sane-helper (one process per call: SANE reads its configuration once per process, and a
/// driver that crashes or hangs takes only the helper down).
///   "getDataSources" {} -> [label, ...]   (vendor, model and device name: labels differ)
///   "scanDocument"   {"index": position in the last listed sources}
///                    -> [path of a PNG page, ...]: the feeder until empty, else one flatbed page, A4 at
///                    300 dpi in 8-bit grey; the files lie in a private (0700) folder and belong to the
///                    caller, who removes them once copied.
/// Failures are errors whose code is SANE's status name ("SANE_STATUS_JAMMED") or "scanner-helper";
/// a failed or cancelled scan leaves no page. A scan past its limit is cancelled (sane_cancel); a
/// helper that does not end then is killed. Leftover pages of earlier runs are swept at construction.
class ScannerPlugin : public MethodHandler
{
public:
    explicit ScannerPlugin(ScannerPluginOptions options = {});
    ~ScannerPlugin() override;

    void handle(const std::string& method, const Json& arguments, ReplyCallback reply) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace veskar::host
