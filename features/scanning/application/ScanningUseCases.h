#pragma once

// The thin use cases around scanning's ports.

#include "features/scanning/domain/AnswerMatching.h"
#include "features/scanning/domain/ScanningPorts.h"

#include <QDateTime>

#include <functional>
#include <map>
#include <memory>

namespace veskar::scanning {

/// Template structures through one process-wide cache: fresh for 5 minutes, at most 10, least recently
/// used first out. Failures are not cached.
class FetchStructure
{
public:
    explicit FetchStructure(std::shared_ptr<TemplateRepository> repository, std::function<QDateTime()> now = {});
    QCoro::Task<Result<TemplateStructure>> call(QString shortUid);

    /// The cache outlives users: it is emptied whenever the signed-in user changes.
    static void clearCache();

private:
    std::shared_ptr<TemplateRepository> m_repository;
    std::function<QDateTime()> m_now;
};

/// The account's unit "Bez jednostki", created when missing.
class EnsureAllJos
{
public:
    explicit EnsureAllJos(std::shared_ptr<TemplateRepository> repository);
    QCoro::Task<Result<Jos>> call();

private:
    std::shared_ptr<TemplateRepository> m_repository;
};

class MatchAnswers
{
public:
    /// Under guard "scanner/matchAnswers".
    QCoro::Task<Result<MatchedAnswers>> call(DetectionResults detection, TemplateStructure structure,
                                             MatchRequest request);
};

class AnalyzeScan
{
public:
    explicit AnalyzeScan(std::shared_ptr<FileAnalyzer> analyzer);
    QCoro::Task<Result<DetectionResults>> call(PngRef page, StructureFetcher fetchStructure);

private:
    std::shared_ptr<FileAnalyzer> m_analyzer;
};

class UploadData
{
public:
    explicit UploadData(std::shared_ptr<TemplateRepository> repository);
    QCoro::Task<Result<void>> call(MatchedAnswers answers);

private:
    std::shared_ptr<TemplateRepository> m_repository;
};

class FetchScans
{
public:
    explicit FetchScans(std::shared_ptr<ScannerConnection> connection);
    QCoro::Task<Result<QList<FileRefPtr>>> call(Scanner scanner);

private:
    std::shared_ptr<ScannerConnection> m_connection;
};

} // namespace veskar::scanning
