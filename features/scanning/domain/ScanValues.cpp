/*
 * Holds the rules by which scanning values are made and changed: raw text becomes a copy
 * identifier or question type only when it fits, and a Scan moves on by producing new values.
 * Scan::initial makes the fresh id; the with methods describe a change and hand it to copyWith,
 * which copies the scan with its id and replaces just what was given. Holders of an older ScanPtr
 * keep seeing the old state and must take the returned one.
 */
#include "features/scanning/domain/ScanValues.h"

#include "features/scanning/domain/Scan.h"

#include <QRegularExpression>

#include <stdexcept>

namespace veskar::scanning {

std::optional<SurveyCopyUid> SurveyCopyUid::tryParse(const std::optional<QString>& text)
{
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    // The length is tested as well because $ also matches before a final line feed, which would
    // let a 37-character text through.
    if (!text || text->size() != 36 || !shape.match(*text).hasMatch())
        return std::nullopt;
    if (*text == QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    // Lower case makes two spellings of one UUID compare equal, since equality compares the stored
    // text.
    return SurveyCopyUid(text->toLower());
}

PngRef PngRef::fromFileRef(FileRefPtr fileRef)
{
    // Goes by the type the reference declares; the bytes are not read.
    if (!fileRef || fileRef->type() != tempfiles::FileExtensionType::png)
        throw std::invalid_argument("FileRef is not a PNG file");
    return PngRef(std::move(fileRef));
}

MatchedAnswers MatchedAnswers::withAnswerMark(const QString& answerUid, const AnswerMarkState& state) const
{
    MatchedAnswers copy = *this;
    // There is no early exit: each answer with this uid is updated, and an unknown uid gives back
    // an unchanged copy.
    for (auto& answer : copy.answers) {
        if (answer.answerUid == answerUid) {
            answer.isMark = state.isMark;
            answer.markState = state;
        }
    }
    return copy;
}

std::optional<QuestionType> questionTypeFromSupabase(const QString& stored)
{
    if (stored == QLatin1String("openAnswer"))
        return QuestionType::text;
    if (stored == QLatin1String("multiNumeric"))
        return QuestionType::multiNumeric;
    if (stored == QLatin1String("multiLabelWithCode"))
        return QuestionType::multiLabelWithCode;
    return std::nullopt;
}

QString toString(AnalysisStep step)
{
    switch (step) {
    case AnalysisStep::initialization:
        return QStringLiteral("AnalysisStep.initialization");
    case AnalysisStep::normalize:
        return QStringLiteral("AnalysisStep.normalize");
    case AnalysisStep::analyze:
        return QStringLiteral("AnalysisStep.analyze");
    case AnalysisStep::matchAnswers:
        return QStringLiteral("AnalysisStep.matchAnswers");
    case AnalysisStep::upload:
        return QStringLiteral("AnalysisStep.upload");
    }
    return {};
}

QString toString(AnswerOnScanType type)
{
    return type == AnswerOnScanType::open ? QStringLiteral("AnswerOnScanType.open")
                                          : QStringLiteral("AnswerOnScanType.option");
}

QString toString(QuestionType type)
{
    switch (type) {
    case QuestionType::text:
        return QStringLiteral("QuestionType.text");
    case QuestionType::multiNumeric:
        return QStringLiteral("QuestionType.multiNumeric");
    case QuestionType::multiLabelWithCode:
        return QStringLiteral("QuestionType.multiLabelWithCode");
    }
    return {};
}

bool isFinal(const ScanStatus& status)
{
    // Written in terms of what is still running, so a state newly added to the variant counts as
    // final until it is listed here.
    return !std::holds_alternative<ScanInitial>(status) && !std::holds_alternative<ScanLoading>(status);
}

ScanPtr Scan::initial(FileRefPtr fileRef)
{
    // make_shared cannot reach the private constructor. The object is writable only until it is
    // returned as a pointer to const.
    auto scan = std::shared_ptr<Scan>(new Scan());
    scan->m_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    scan->m_fileRef = std::move(fileRef);
    return scan;
}

ScanPtr Scan::copyWith(const Changes& changes) const
{
    auto scan = std::shared_ptr<Scan>(new Scan(*this));
    // An unset function keeps the image, while a function returning none clears it. The plain
    // optionals below can only replace a value, as none there means keep.
    if (changes.pngRef)
        scan->m_pngRef = changes.pngRef();
    if (changes.status)
        scan->m_status = *changes.status;
    if (changes.pageNumber)
        scan->m_pageNumber = changes.pageNumber;
    if (changes.copyUid)
        scan->m_copyUid = changes.copyUid;
    if (changes.analysisTime)
        scan->m_analysisTime = changes.analysisTime;
    return scan;
}

ScanPtr Scan::withStatus(ScanStatus status) const
{
    Changes changes;
    changes.status = std::move(status);
    return copyWith(changes);
}

ScanPtr Scan::withPngRef(std::optional<PngRef> pngRef) const
{
    Changes changes;
    changes.pngRef = [pngRef] { return pngRef; };
    return copyWith(changes);
}

ScanPtr Scan::withReading(PngRef aligned, int pageNumber, std::optional<SurveyCopyUid> copyUid) const
{
    Changes changes;
    changes.pngRef = [aligned] { return std::optional<PngRef>(aligned); };
    changes.pageNumber = pageNumber;
    changes.copyUid = std::move(copyUid);
    return copyWith(changes);
}

ScanPtr Scan::withAnalysisTime(std::chrono::milliseconds analysisTime) const
{
    Changes changes;
    changes.analysisTime = analysisTime;
    return copyWith(changes);
}

} // namespace veskar::scanning
