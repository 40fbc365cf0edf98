#pragma once

#include "qr/ScanQrReader.h"
#include "service/Protocol.h"

#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovrin {

class MarkClassifier;
class OmrEngine;

/// What the worker is started with.
struct ServiceBoot
{
    int mlThreads = 1;
    int maxEngines = 8;
    int maxOpenScans = 4;
};

/// The worker's state: open scans, page engines by plan id (least recently used first) and the
/// classifier they share. Requests are handled one at a time.
class ServiceState
{
public:
    using ClassifierFactory = std::function<std::unique_ptr<MarkClassifier>(int mlThreads)>;

    /// `classifierFactory` defaults to the ONNX Runtime classifier found by the model search.
    explicit ServiceState(ServiceBoot boot, ClassifierFactory classifierFactory = {});
    ~ServiceState();

    /// The value of the `ServiceOk` reply (null for adding and releasing). Throws what the request fails with.
    protocol::Json handle(const protocol::ServiceRequest& request);

    /// Plan ids of the cached engines, least recently used first.
    [[nodiscard]] std::vector<std::string> cachedPlanIds() const;
    /// The cached engine of a plan id, or null; for checking reuse.
    [[nodiscard]] const OmrEngine* cachedEngine(const std::string& planId) const;
    [[nodiscard]] std::size_t openScanCount() const noexcept { return m_openScans.size(); }

private:
    struct OpenScan
    {
        cv::Mat image;
        std::optional<std::string> qrText;
    };

    void add(const protocol::AddScanRequest& request);
    std::string readQr(std::int64_t scanId);
    OmrScanResult analyze(const protocol::AnalyzeRequest& request);
    void release(std::int64_t scanId);
    OpenScan& scan(std::int64_t scanId);
    OmrEngine& engineFor(const OmrPagePlan& plan);

    ServiceBoot m_boot;
    ClassifierFactory m_classifierFactory;
    std::unique_ptr<MarkClassifier> m_classifier; // made with the first engine, then shared by all
    ScanQrReader m_qrReader;
    std::vector<std::pair<std::string, std::unique_ptr<OmrEngine>>> m_engines; // oldest first
    std::map<std::int64_t, OpenScan> m_openScans;
};

} // namespace ovrin
