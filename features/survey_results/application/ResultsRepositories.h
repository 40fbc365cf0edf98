/*
 * Declares three abstract asynchronous interfaces, one for templates and scan data, one for mark
 * counts and one for open answers. Every fetch or change returns a coroutine task whose Result
 * holds either the outcome or an error, so a caller awaits it and checks it before using a value.
 * Arguments are taken by value, which lets a coroutine implementation keep them in its own frame
 * across suspension.
 */
#pragma once

// The results side's only road to the backend.

#include "features/survey_results/domain/OpenAnswers.h"
#include "features/survey_results/domain/ResultsModel.h"

#include "core/Result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

namespace veskar::results {

class TemplateRepository
{
public:
    virtual ~TemplateRepository() = default;
    virtual QCoro::Task<Result<QList<Template>>> fetchTemplates() = 0;
    virtual QCoro::Task<Result<QList<Jos>>> fetchJosList(QString templateShortUid) = 0;
    virtual QCoro::Task<Result<QList<ScanDate>>> fetchScanDates() = 0;
    virtual QCoro::Task<Result<QList<TemplateScanCount>>> fetchScanCountsByPeriod() = 0;
};

// A default-constructed query sets no condition. Build josShortUids with unitListOf, which turns
// an empty filter set into none and so never passes on an empty list.
struct MarkCountQuery
{
    std::optional<QDate> dateStart;
    /// The period's last day (both bounds are inclusive days).
    std::optional<QDate> dateEnd;
    /// None for all units.
    std::optional<QStringList> josShortUids;
};

class AnswerMarkCountRepository
{
public:
    virtual ~AnswerMarkCountRepository() = default;
    virtual QCoro::Task<Result<QList<AnswerMarkCount>>> fetchAnswerMarkCounts(QString questionUid,
                                                                              MarkCountQuery query = {}) = 0;
    /// Quarters in ascending order, all units, all time.
    virtual QCoro::Task<Result<QList<QuarterAnswerMarkCounts>>> fetchQuarterlyAnswerMarkCounts(QString questionUid) = 0;
};

class OpenAnswerRepository
{
public:
    virtual ~OpenAnswerRepository() = default;
    virtual QCoro::Task<Result<QList<OpenAnswerOnScanRef>>> fetchOpenAnswerRefs(QString questionUid) = 0;
    // Takes the whole ref, not just a uid, so a list of refs can be loaded first and its crops
    // requested one at a time.
    virtual QCoro::Task<Result<OpenAnswerCrop>> fetchOpenAnswerCrop(OpenAnswerOnScanRef ref) = 0;
    virtual QCoro::Task<Result<QList<AnswerTag>>> fetchTags() = 0;
    virtual QCoro::Task<Result<AnswerTag>> createTag(QString name) = 0;
    virtual QCoro::Task<Result<>> deleteTag(QString tagUid) = 0;
    virtual QCoro::Task<Result<>> addTag(QString answerOnScanUid, QString tagUid) = 0;
    virtual QCoro::Task<Result<>> removeTag(QString answerOnScanUid, QString tagUid) = 0;
};

} // namespace veskar::results
