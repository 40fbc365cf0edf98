#include "worker/ServiceState.h"

#include "engine/OmrEngine.h"
#include "service/ScanLimits.h"

#include <ovrin/MarkClassifier.h>
#include <ovrin/ServiceErrors.h>

#include <opencv2/imgcodecs.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ovrin {

using protocol::Json;

namespace {

/// What the image libraries write to standard error while it lives: the worker runs one request at a
/// time, so anything written then comes from the decoder.
class DecoderComplaints
{
public:
    DecoderComplaints()
    {
        std::fflush(stderr);
        m_capture = ::memfd_create("ovrin-decoder", MFD_CLOEXEC);
        if (m_capture >= 0)
            m_saved = ::dup(STDERR_FILENO);
        if (m_saved < 0 || ::dup2(m_capture, STDERR_FILENO) < 0)
            restore();
    }
    ~DecoderComplaints() { restore(); }
    DecoderComplaints(const DecoderComplaints&) = delete;
    DecoderComplaints& operator=(const DecoderComplaints&) = delete;

    /// The first line or so of what was written, trimmed; empty when nothing was.
    [[nodiscard]] std::string text() const
    {
        if (m_capture < 0 || m_saved < 0)
            return {};
        std::fflush(stderr);
        char buffer[512];
        const ssize_t n = ::pread(m_capture, buffer, sizeof buffer, 0);
        const std::string written = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
        // Complaints about colour profiles and other side chunks leave the pixels whole.
        static constexpr const char* kHarmless[] = {"iCCP", "sRGB", "cHRM", "gAMA",   "pHYs",
                                                    "tEXt", "zTXt", "iTXt", "profile"};
        std::string kept;
        std::size_t start = 0;
        while (start < written.size()) {
            std::size_t end = written.find('\n', start);
            if (end == std::string::npos)
                end = written.size();
            const std::string line = written.substr(start, end - start);
            const bool harmless = std::any_of(std::begin(kHarmless), std::end(kHarmless), [&line](const char* word) {
                return line.find(word) != std::string::npos;
            });
            if (!harmless && line.find_first_not_of(" \r\t") != std::string::npos)
                kept += (kept.empty() ? "" : "; ") + line;
            start = end + 1;
        }
        return kept;
    }

private:
    void restore()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        if (m_capture >= 0) {
            ::close(m_capture);
            m_capture = -1;
        }
    }
    int m_capture = -1;
    int m_saved = -1;
};

} // namespace

ServiceState::ServiceState(ServiceBoot boot, ClassifierFactory classifierFactory)
    : m_boot(boot)
    , m_classifierFactory(std::move(classifierFactory))
{
    if (!m_classifierFactory)
        m_classifierFactory = [](int threads) -> std::unique_ptr<MarkClassifier> {
            return createMarkClassifier(threads);
        };
}

// Engines go before the classifier they point to.
ServiceState::~ServiceState()
{
    m_engines.clear();
}

Json ServiceState::handle(const protocol::ServiceRequest& request)
{
    return std::visit(
        [this](const auto& r) -> Json {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, protocol::AddScanRequest>) {
                add(r);
                return nullptr;
            } else if constexpr (std::is_same_v<R, protocol::ReadQrRequest>) {
                return readQr(r.scanId);
            } else if constexpr (std::is_same_v<R, protocol::AnalyzeRequest>) {
                return protocol::encodeScanResult(analyze(r));
            } else {
                release(r.scanId);
                return nullptr;
            }
        },
        request);
}

void ServiceState::add(const protocol::AddScanRequest& request)
{
    if (static_cast<int>(m_openScans.size()) >= m_boot.maxOpenScans) {
        throw OmrServiceException(
            "Limit otwartych skanów (" + std::to_string(m_boot.maxOpenScans)
            + ") wyczerpany — wywołaj analyzeScan albo release dla wcześniejszych identyfikatorów");
    }
    // Size, format and wholeness come from the bytes, before a single pixel is decoded.
    checkScanFile(request.bytes.data(), request.bytes.size());
    cv::Mat image;
    std::string complaints;
    try {
        const DecoderComplaints listening;
        image = cv::imdecode(cv::Mat(1, static_cast<int>(request.bytes.size()), CV_8U,
                                     const_cast<std::uint8_t*>(request.bytes.data())),
                             cv::IMREAD_GRAYSCALE);
        complaints = listening.text();
    } catch (const cv::Exception& error) {
        // A format whose header we do not read meets the decoder's own size limit, which the service
        // sets to ours; its English assertion text is no message for a user.
        if (error.err.find("CV_IO_MAX_IMAGE") != std::string::npos)
            throw ScanImageRejectedException(imageTooLargeMessage());
        throw ScanImageRejectedException("Bajty skanu nie dają się zdekodować jako obraz");
    }
    // libjpeg and libpng say what they had to make up only as a warning on standard error; such a
    // page is partly invented and is not read.
    if (!complaints.empty())
        throw ScanImageRejectedException("Plik skanu jest uszkodzony — dekoder zgłosił: " + complaints);
    if (image.empty())
        throw ScanImageRejectedException("Bajty skanu nie dają się zdekodować jako obraz");
    m_openScans[request.scanId] = OpenScan{std::move(image), std::nullopt};
}

ServiceState::OpenScan& ServiceState::scan(std::int64_t scanId)
{
    const auto found = m_openScans.find(scanId);
    if (found == m_openScans.end())
        throw OmrServiceException("Nieznany albo już zwolniony skan #" + std::to_string(scanId));
    return found->second;
}

std::string ServiceState::readQr(std::int64_t scanId)
{
    OpenScan& open = scan(scanId);
    if (!open.qrText)
        open.qrText = m_qrReader.detectRawData(open.image); // a failed read keeps nothing
    return *open.qrText;
}

OmrScanResult ServiceState::analyze(const protocol::AnalyzeRequest& request)
{
    const cv::Mat image = scan(request.scanId).image; // an unknown id fails here and releases nothing
    try {
        checkImageLimits(request.plan.referencePng, "strony wzorcowej");
        OmrEngine& engine = engineFor(request.plan);
        const auto started = std::chrono::steady_clock::now();
        const OmrProcessOutput output = engine.process(image);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        release(request.scanId);
        return OmrScanResult::fromOutput(output, elapsed);
    } catch (...) {
        release(request.scanId);
        throw;
    }
}

void ServiceState::release(std::int64_t scanId)
{
    m_openScans.erase(scanId);
}

OmrEngine& ServiceState::engineFor(const OmrPagePlan& plan)
{
    // The plan id alone is the key: a later plan with the same id reuses the first plan's engine.
    const auto cached =
        std::find_if(m_engines.begin(), m_engines.end(), [&plan](const auto& entry) { return entry.first == plan.id; });
    if (cached != m_engines.end()) {
        auto entry = std::move(*cached);
        m_engines.erase(cached);
        m_engines.push_back(std::move(entry));
        return *m_engines.back().second;
    }
    if (!m_classifier)
        m_classifier = m_classifierFactory(m_boot.mlThreads);
    auto engine = OmrEngine::fromPlan(plan, *m_classifier);
    while (!m_engines.empty() && static_cast<int>(m_engines.size()) >= m_boot.maxEngines) {
        m_engines.front().second->dispose();
        m_engines.erase(m_engines.begin());
    }
    m_engines.emplace_back(plan.id, std::move(engine));
    return *m_engines.back().second;
}

std::vector<std::string> ServiceState::cachedPlanIds() const
{
    std::vector<std::string> ids;
    for (const auto& entry : m_engines)
        ids.push_back(entry.first);
    return ids;
}

const OmrEngine* ServiceState::cachedEngine(const std::string& planId) const
{
    for (const auto& entry : m_engines) {
        if (entry.first == planId)
            return entry.second.get();
    }
    return nullptr;
}

} // namespace ovrin
