#pragma once

// Scanning's small value objects: copy identifiers, boxes, page images and what a page read gives.

#include "core/Result.h"
#include "shared/tempfiles/domain/FileRef.h"
#include "shared/templates/domain/TemplateBaseInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace veskar::scanning {

using tempfiles::FileRefPtr;
using templates::SurveyType;

/// The identifier of one printed copy: a lower-case version-4-shaped UUID, never the nil UUID.
class SurveyCopyUid
{
public:
    static std::optional<SurveyCopyUid> tryParse(const std::optional<QString>& text);
    const QString& value() const noexcept { return m_value; }
    bool operator==(const SurveyCopyUid&) const = default;

private:
    explicit SurveyCopyUid(QString value)
        : m_value(std::move(value))
    {
    }
    QString m_value;
};

struct PointD
{
    double x = 0;
    double y = 0;
    bool operator==(const PointD&) const = default;
};

struct Box2Corners
{
    PointD topLeft;
    PointD bottomRight;
    bool operator==(const Box2Corners&) const = default;
};

/// A tracked file known to be a PNG.
class PngRef
{
public:
    /// Fails with std::invalid_argument "FileRef is not a PNG file" for any other kind.
    static PngRef fromFileRef(FileRefPtr fileRef);
    const FileRefPtr& fileRef() const noexcept { return m_fileRef; }
    QCoro::Task<QByteArray> data() const { return m_fileRef->data(); }

private:
    explicit PngRef(FileRefPtr fileRef)
        : m_fileRef(std::move(fileRef))
    {
    }
    FileRefPtr m_fileRef;
};

struct PdfRef
{
    FileRefPtr fileRef;
};

/// A template page rendered at 300 dpi on white.
struct ReferencePage
{
    QByteArray pngBytes;
    int widthPx = 0;
    int heightPx = 0;
};

enum class AnswerOnScanType { option, open };

/// One detected answer of a page.
struct AnswerOnScan
{
    Box2Corners box;
    std::optional<bool> isMark;
    AnswerOnScanType type = AnswerOnScanType::option;
};

struct DetectionResults
{
    QString templateShortUid;
    PngRef resultPng;
    int pageNumber = 1;
    std::optional<SurveyCopyUid> copyUid;
    QList<AnswerOnScan> answers;
};

/// The backend's confirmed state of one mark after a correction.
struct AnswerMarkState
{
    std::optional<bool> isMark;
    bool omrOriginalKnown = false;
    bool manuallyCorrected = false;
    bool operator==(const AnswerMarkState&) const = default;
};

struct MatchedAnswer
{
    QString answerUid;
    Box2Corners box;
    std::optional<bool> isMark;
    AnswerOnScanType type = AnswerOnScanType::option;
    std::optional<AnswerMarkState> markState;
};

struct MatchedAnswers
{
    QString saveRequestUid;
    QString templateShortUid;
    QString josShortUid;
    FileRefPtr resultFile;
    int pageNumber = 1;
    std::optional<SurveyCopyUid> copyUid;
    QList<MatchedAnswer> answers;
    std::optional<QDateTime> completionDate;

    /// A copy in which every answer with `answerUid` takes the state's mark and the state itself.
    MatchedAnswers withAnswerMark(const QString& answerUid, const AnswerMarkState& state) const;
};

enum class QuestionType { text, multiNumeric, multiLabelWithCode };
/// From the backend's stored question kind; none for an unknown kind.
std::optional<QuestionType> questionTypeFromSupabase(const QString& stored);

struct AnswerInStructure
{
    QString uid;
    int pageIndex = 0;
    int questionNumber = 0;
    Box2Corners box;
    QuestionType questionType = QuestionType::multiNumeric;
};

struct TemplateStructure
{
    QString shortUid;
    SurveyType surveyType = SurveyType::standard;
    QList<AnswerInStructure> answers;
};

/// One organisational unit of the signed-in account.
struct Jos
{
    QString shortUid;
    QString name;
    bool operator==(const Jos&) const = default;
};

/// One scanner data source; both fields hold the name the scanner plugin lists.
struct Scanner
{
    QString name;
    QString id;
    bool operator==(const Scanner&) const = default;
};

/// Nothing sets it; it is handed through for a cancellation the screens do not offer.
struct CancellationToken
{
    bool isCancelled = false;
};

enum class AnalysisStep { initialization, normalize, analyze, matchAnswers, upload };
/// "AnalysisStep.normalize" and so on.
QString toString(AnalysisStep step);
QString toString(AnswerOnScanType type);
QString toString(QuestionType type);

} // namespace veskar::scanning
