/*
 * Lets scanning reach page analysis, the scanner, file choosers, PDF pages and the template
 * backend without knowing their implementations. Each operation returns a coroutine task whose
 * outcome arrives as a Result. Arguments are taken by value, so that an implementing coroutine
 * keeps them in its own frame across suspensions.
 */
#pragma once

// The interfaces behind which scanning's infrastructure sits.

#include "features/scanning/domain/ScanValues.h"

#include <QCoroTask>

#include <functional>

namespace veskar::scanning {

using StructureFetcher = std::function<QCoro::Task<Result<TemplateStructure>>(QString templateShortUid)>;

// Takes a StructureFetcher instead of a finished structure, because which template a page belongs
// to is known only after its QR code is read.
class FileAnalyzer
{
public:
    virtual ~FileAnalyzer() = default;
    virtual QCoro::Task<Result<DetectionResults>> analyze(PngRef page, StructureFetcher fetchStructure) = 0;
};

class ScannerConnection
{
public:
    virtual ~ScannerConnection() = default;
    virtual QCoro::Task<Result<QList<Scanner>>> fetchScanners() = 0;
    virtual QCoro::Task<Result<QList<FileRefPtr>>> startScanning(Scanner scanner) = 0;
};

class ScanFilePicker
{
public:
    virtual ~ScanFilePicker() = default;
    virtual QCoro::Task<Result<QList<FileRefPtr>>> pickScanFiles() = 0;
    virtual QCoro::Task<Result<QList<FileRefPtr>>> pickScanFolder() = 0;
};

class PdfFileOperations
{
public:
    virtual ~PdfFileOperations() = default;
    /// One PNG per page, in page order.
    virtual QCoro::Task<Result<QList<FileRefPtr>>> convertPdfToPngs(PdfRef pdf) = 0;
};

class ReferencePageRepository
{
public:
    virtual ~ReferencePageRepository() = default;
    virtual QCoro::Task<Result<ReferencePage>> fetchReferencePage(QString templateShortUid, int pageNumber) = 0;
};

class TemplateRepository
{
public:
    virtual ~TemplateRepository() = default;
    virtual QCoro::Task<Result<TemplateStructure>> getByShortUid(QString shortUid) = 0;
    virtual QCoro::Task<Result<QByteArray>> fetchTemplatePdf(QString shortUid) = 0;
    virtual QCoro::Task<Result<void>> uploadMatchedAnswers(MatchedAnswers answers) = 0;
    virtual QCoro::Task<Result<QList<Jos>>> fetchJosList() = 0;
    virtual QCoro::Task<Result<Jos>> createJos(QString name) = 0;
    // Gives an AnswerMarkState, as restoreAnswerMark does, which MatchedAnswers::withAnswerMark
    // can write into the local answers without fetching them again.
    virtual QCoro::Task<Result<AnswerMarkState>> updateAnswerMark(QString answerUid, bool isMark,
                                                                  QString saveRequestUid) = 0;
    virtual QCoro::Task<Result<AnswerMarkState>> restoreAnswerMark(QString answerUid, QString saveRequestUid) = 0;
};

} // namespace veskar::scanning
