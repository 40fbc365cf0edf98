#pragma once

// One page of a scan session, from its file's arrival until it is saved or has failed.

#include "features/scanning/domain/ScanValues.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace veskar::scanning {

struct ScanInitial
{
};
struct ScanLoading
{
};
struct ScanSuccess
{
    MatchedAnswers matchedAnswers;
};
struct ScanFailure
{
    AppErrorPtr error;
};
struct ScanCancelled
{
};

/// Initial and Loading are running states; the other three are final.
using ScanStatus = std::variant<ScanInitial, ScanLoading, ScanSuccess, ScanFailure, ScanCancelled>;

bool isFinal(const ScanStatus& status);

class Scan;
/// Scans are shared immutable values with identity equality: compare ids, never contents.
using ScanPtr = std::shared_ptr<const Scan>;

class Scan
{
public:
    /// A new page with a fresh version-4 UUID id and status Initial.
    static ScanPtr initial(FileRefPtr fileRef);

    struct Changes
    {
        /// Called for the new value, so that "none" can be set too.
        std::function<std::optional<PngRef>()> pngRef;
        std::optional<ScanStatus> status;
        std::optional<int> pageNumber;
        std::optional<SurveyCopyUid> copyUid;
        std::optional<std::chrono::milliseconds> analysisTime;
    };
    ScanPtr copyWith(const Changes& changes) const;
    ScanPtr withStatus(ScanStatus status) const;
    ScanPtr withPngRef(std::optional<PngRef> pngRef) const;
    /// What the analysis read: the aligned page, its page number and copy.
    ScanPtr withReading(PngRef aligned, int pageNumber, std::optional<SurveyCopyUid> copyUid) const;
    ScanPtr withAnalysisTime(std::chrono::milliseconds analysisTime) const;

    const QString& id() const noexcept { return m_id; }
    const FileRefPtr& fileRef() const noexcept { return m_fileRef; }
    const std::optional<PngRef>& pngRef() const noexcept { return m_pngRef; }
    const ScanStatus& status() const noexcept { return m_status; }
    std::optional<int> pageNumber() const noexcept { return m_pageNumber; }
    const std::optional<SurveyCopyUid>& copyUid() const noexcept { return m_copyUid; }
    std::optional<std::chrono::milliseconds> analysisTime() const noexcept { return m_analysisTime; }

    bool sameScan(const Scan& other) const { return m_id == other.m_id; }

private:
    Scan() = default;
    QString m_id;
    FileRefPtr m_fileRef;
    std::optional<PngRef> m_pngRef;
    ScanStatus m_status = ScanInitial{};
    std::optional<int> m_pageNumber;
    std::optional<SurveyCopyUid> m_copyUid;
    std::optional<std::chrono::milliseconds> m_analysisTime;
};

} // namespace veskar::scanning
