/*
 * Fetches templates, their Jos lists, scan dates and counts, and the marks per answer, through
 * table queries and server functions. The methods share one shape: a body copies the client,
 * awaits its request, and has readRows convert the rows, so one malformed row fails the whole
 * call. Both mark-count methods go through fetchMarkRows and differ in how they fold the rows
 * afterwards. requireUserId is shared with the open-answer repository and throws before a request
 * is built.
 */
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"

#include "features/survey_results/domain/Periods.h"
#include "features/survey_results/infrastructure/ResultsDtos.h"

#include "shared/backend/BackendGuard.h"

#include <veskar/backend/BackendClient.h>

// Each request is started in a statement of its own and then awaited (GCC 12 destroys some temporaries
// of a co_await full-expression twice).

namespace veskar::results {

namespace {

// An absent value is sent as an explicit null, so the parameter is still part of the call.
Json optionalText(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The parameters are taken by value because a coroutine may resume after the caller's statement
// has ended, when references could already dangle.
QCoro::Task<QList<AnswerMarkDto>> fetchMarkRows(std::shared_ptr<backend::BackendClient> client, QString questionUid,
                                                MarkCountQuery query)
{
    // Stays null when no list is set and becomes an empty array when the list is set but empty, so
    // the server function can tell the two apart.
    Json units = nullptr;
    if (query.josShortUids) {
        units = Json::array();
        for (const QString& uid : *query.josShortUids)
            units.push_back(uid.toStdString());
    }
    // The smoothing type has to fit toQuarterAnswerMarkCounts, which accepts "yyyy-Qn" buckets
    // only and throws on any other form.
    Json params = {{"p_question_uid", questionUid.toStdString()},
                   {"p_smoothing_type", "Q"},
                   {"p_jos_short_uids", units},
                   {"p_date_start", optionalText(toRpcDateParam(query.dateStart))},
                   {"p_date_end", optionalText(toRpcDateParam(query.dateEnd))}};
    auto pending = client->rpc(QStringLiteral("get_answer_marks_by_period"), std::move(params));
    const Json rows = co_await std::move(pending);
    co_return readRows<AnswerMarkDto>(rows, &AnswerMarkDto::fromJson);
}

} // namespace

QString requireUserId(const backend::BackendClient& client)
{
    const auto user = client.currentUser();
    // A user with an empty id counts as signed out. raise() must not return, since user is
    // dereferenced right after it.
    if (!user || user->id.isEmpty())
        UnauthorizedError::shared()->raise();
    return user->id;
}

SupabaseTemplateRepository::SupabaseTemplateRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QList<Template>>> SupabaseTemplateRepository::fetchTemplates()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<Template>> {
            const QString userId = requireUserId(*client);
            auto query = client->from(QStringLiteral("Template"));
            query
                .select(QStringLiteral("uid, short_uid, title, is_activate, created_at, Question(uid, content, "
                                       "question_number, type, Answer(uid, content, answer_number, assigned_value))"))
                .eq(QStringLiteral("owner_uid"), userId);
            auto pending = query.execute();
            const Json rows = co_await std::move(pending);
            co_return readRows<Template>(rows, &templateFromJson);
        },
        QStringLiteral("SupabaseTemplateRepository.fetchTemplates"));
}

QCoro::Task<Result<QList<Jos>>> SupabaseTemplateRepository::fetchJosList(QString templateShortUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, templateShortUid]() -> QCoro::Task<QList<Jos>> {
            // The double braces make an object with one key. With single braces the same two
            // values would become an array of two elements.
            Json params = {{"p_template_short_uid", templateShortUid.toStdString()}};
            auto pending = client->rpc(QStringLiteral("list_jos_for_template"), std::move(params));
            const Json rows = co_await std::move(pending);
            co_return readRows<Jos>(rows, &josFromJson);
        },
        QStringLiteral("SupabaseTemplateRepository.fetchJosList"));
}

QCoro::Task<Result<QList<ScanDate>>> SupabaseTemplateRepository::fetchScanDates()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<ScanDate>> {
            QList<ScanDate> dates;
            // Fetches page after page until one comes back short. If the total is an exact
            // multiple of kScanDatePage, one more request returns no rows and ends the loop.
            // kScanDatePage must not exceed the number of rows the backend returns per request, or
            // the first page would look like the last.
            for (int offset = 0;; offset += kScanDatePage) {
                auto query = client->from(QStringLiteral("ScanPage"));
                // The order by uid gives the offsets a fixed meaning. Without it, rows could be
                // repeated or skipped between pages.
                query.select(QStringLiteral("template_short_uid, measurement_at"))
                    .order(QStringLiteral("uid"), true, false)
                    .offset(offset)
                    .limit(kScanDatePage);
                auto pending = query.execute();
                const Json rows = co_await std::move(pending);
                const QList<ScanDate> page = readRows<ScanDate>(rows, &scanDateFromJson);
                dates.append(page);
                if (page.size() < kScanDatePage)
                    break;
            }
            co_return dates;
        },
        QStringLiteral("SupabaseTemplateRepository.fetchScanDates"));
}

QCoro::Task<Result<QList<TemplateScanCount>>> SupabaseTemplateRepository::fetchScanCountsByPeriod()
{
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<TemplateScanCount>> {
            auto pending = client->rpc(QStringLiteral("get_template_scan_counts_by_year_quarter"));
            const Json rows = co_await std::move(pending);
            co_return readRows<TemplateScanCount>(rows, &scanCountFromJson);
        },
        QStringLiteral("SupabaseTemplateRepository.fetchScanCountsByPeriod"));
}

SupabaseAnswerMarkCountRepository::SupabaseAnswerMarkCountRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QList<AnswerMarkCount>>> SupabaseAnswerMarkCountRepository::fetchAnswerMarkCounts(
    QString questionUid, MarkCountQuery query)
{
    auto client = m_client;
    return guardSupabase(
        [client, questionUid, query]() -> QCoro::Task<QList<AnswerMarkCount>> {
            auto pending = fetchMarkRows(client, questionUid, query);
            const QList<AnswerMarkDto> rows = co_await std::move(pending);
            // Marks of different quarters are added up per answer here, whereas
            // fetchQuarterlyAnswerMarkCounts keeps them apart.
            co_return toAnswerMarkCounts(rows);
        },
        QStringLiteral("SupabaseAnswerMarkCountRepository.fetchAnswerMarkCounts"));
}

QCoro::Task<Result<QList<QuarterAnswerMarkCounts>>> SupabaseAnswerMarkCountRepository::fetchQuarterlyAnswerMarkCounts(
    QString questionUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, questionUid]() -> QCoro::Task<QList<QuarterAnswerMarkCounts>> {
            // The caller has no filter to give, so a default MarkCountQuery is sent.
            auto pending = fetchMarkRows(client, questionUid, {});
            const QList<AnswerMarkDto> rows = co_await std::move(pending);
            co_return toQuarterAnswerMarkCounts(rows);
        },
        QStringLiteral("SupabaseAnswerMarkCountRepository.fetchQuarterlyAnswerMarkCounts"));
}

} // namespace veskar::results
