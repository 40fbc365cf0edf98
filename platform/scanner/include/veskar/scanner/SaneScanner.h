#pragma once

// Our own small layer over libsane. One SaneSession owns SANE for its process: SANE reads its
// configuration (SANE_CONFIG_DIR) once per process, so every configuration gets a process of its own
// (veskar-sane-helper), and every SANE call of that process runs on the thread that made the session.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veskar::scanner {

/// One device as SANE lists it.
struct SaneDevice
{
    std::string name; ///< what sane_open takes, e.g. "test:0"
    std::string vendor;
    std::string model;
    std::string type;

    /// What users see: vendor and model, with the device name to tell equal models apart.
    [[nodiscard]] std::string label() const;
};

/// Where pages come from.
enum class SourceChoice {
    automatic, ///< the simplex feeder when the device offers one, else one page from the flatbed
    feeder,
    flatbed
};

/// The image format asked of the device.
enum class ColourChoice {
    grayOrColour, ///< 8-bit grey, else colour: what the engine reads
    deviceDefault ///< whatever the device is set to (its configuration decides)
};

struct ScanRequest
{
    std::string device;
    std::filesystem::path folder; ///< pages are written here as page-0001.png, page-0002.png, ...
    std::chrono::milliseconds limit{std::chrono::minutes(5)}; ///< past it the scan is cancelled
    SourceChoice source = SourceChoice::automatic;
    ColourChoice colour = ColourChoice::grayOrColour;
    int dpi = 300;
};

/// A failed SANE call: `status` is the status's name ("SANE_STATUS_JAMMED"), what() its text.
class SaneFailure : public std::runtime_error
{
public:
    SaneFailure(std::string status, const std::string& message)
        : std::runtime_error(message)
        , m_status(std::move(status))
    {
    }
    [[nodiscard]] const std::string& status() const noexcept { return m_status; }

private:
    std::string m_status;
};

/// The name of a SANE status code ("SANE_STATUS_NO_DOCS").
[[nodiscard]] std::string statusName(int status);

class SaneSession
{
public:
    /// sane_init; throws SaneFailure.
    SaneSession();
    ~SaneSession();
    SaneSession(const SaneSession&) = delete;
    SaneSession& operator=(const SaneSession&) = delete;

    /// Local and network devices, in SANE's order. Throws SaneFailure.
    [[nodiscard]] std::vector<SaneDevice> devices();

    /// Scans at `dpi` in 8-bit grey (else colour), A4, until the feeder is empty (or one flatbed page),
    /// writing one PNG per page. `cancelRequested` is polled between reads; when it answers true, or
    /// the limit has passed, the scan is cancelled. Any failure removes the pages written and throws
    /// SaneFailure (a cancelled scan with status "SANE_STATUS_CANCELLED"). An empty feeder gives no page.
    /// `outcome`, when given, hears the pages or the failure as soon as they are known, before the device
    /// is stopped and closed: a driver may take its time there, or hang.
    using Outcome = std::function<void(const std::vector<std::filesystem::path>& pages, const SaneFailure* failure)>;
    [[nodiscard]] std::vector<std::filesystem::path> scan(const ScanRequest& request,
                                                          const std::function<bool()>& cancelRequested,
                                                          const Outcome& outcome = {});
};

} // namespace veskar::scanner
