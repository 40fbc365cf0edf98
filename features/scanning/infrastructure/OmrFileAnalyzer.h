#pragma once

// Reads one normalised page with the mark-recognition engine: QR, structure, reference page, plan,
// analysis, the aligned page as a temporary PNG and one detected answer per template answer.

#include "features/scanning/domain/ScanningPorts.h"

#include "shared/tempfiles/domain/FileRefRepository.h"

#include <memory>

namespace ovrin {
class OmrService;
}

namespace veskar::scanning {

class OmrFileAnalyzer : public FileAnalyzer
{
public:
    OmrFileAnalyzer(std::shared_ptr<ReferencePageRepository> referencePages,
                    std::shared_ptr<tempfiles::FileRefRepository> files, std::shared_ptr<ovrin::OmrService> omr);

    /// Under guard "scanner/analyze": every failure comes back as an Err and is logged once.
    QCoro::Task<Result<DetectionResults>> analyze(PngRef page, StructureFetcher fetchStructure) override;

    /// The engine's failures as scanning sees them; null leaves a failure to guard's own rules.
    static AppErrorPtr mapEngineError(const std::exception_ptr& error, const StackTrace& stackTrace);

private:
    QCoro::Task<DetectionResults> run(PngRef page, StructureFetcher fetchStructure);

    std::shared_ptr<ReferencePageRepository> m_referencePages;
    std::shared_ptr<tempfiles::FileRefRepository> m_files;
    std::shared_ptr<ovrin::OmrService> m_omr;
};

/// Strips control characters from text that came from paper before it reaches a log line or details.
QString printableFromPaper(const QString& text);

} // namespace veskar::scanning
