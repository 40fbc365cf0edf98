#pragma once

// The developer-mode import of picked files and folders, and a scanner session: both hand their pages
// to the one analysis manager.

#include "features/scanning/application/FileAnalysisPipeline.h"
#include "features/scanning/application/ScanningUseCases.h"

namespace veskar::scanning {

class LocalFileImport
{
public:
    LocalFileImport(std::shared_ptr<ScanFilePicker> picker, std::shared_ptr<PdfFileOperations> pdfs,
                    std::shared_ptr<FileAnalysisManager> manager);

    QCoro::Task<Result<QList<FileRefPtr>>> selectFiles(bool fromFolder);
    /// Analyses the selection (PDFs as their pages) and empties it.
    QCoro::Task<Result<void>> execute(QString unitShortUid, std::optional<QDateTime> completionDate);
    QCoro::Task<Result<void>> discardSelection();

    FileAnalysisManager* scansNotifier() const { return m_manager.get(); }
    bool isProcessing() const { return m_processing; }
    const QList<FileRefPtr>& selection() const { return m_selection; }

private:
    std::shared_ptr<ScanFilePicker> m_picker;
    std::shared_ptr<PdfFileOperations> m_pdfs;
    std::shared_ptr<FileAnalysisManager> m_manager;
    QList<FileRefPtr> m_selection;
    bool m_processing = false;
};

class ScansProcessing
{
public:
    ScansProcessing(std::shared_ptr<FetchScans> fetchScans, std::shared_ptr<FileAnalysisManager> manager);
    /// Under guard "scanner/scansProcessing".
    QCoro::Task<Result<void>> run(Scanner scanner, QString unitShortUid, std::optional<QDateTime> completionDate);
    FileAnalysisManager* scansNotifier() const { return m_manager.get(); }

private:
    std::shared_ptr<FetchScans> m_fetchScans;
    std::shared_ptr<FileAnalysisManager> m_manager;
};

} // namespace veskar::scanning
