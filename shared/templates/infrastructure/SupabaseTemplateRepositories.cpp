/*
 * Reads templates and QR placements from the backend's Template table. Each fetch builds a query
 * on the shared client, awaits it, checks the outer JSON shape and passes the rows to the DTO
 * code. The work runs inside guardSupabase, so the lambdas report trouble by throwing while
 * callers receive a Result.
 */
#include "shared/templates/infrastructure/SupabaseTemplateRepositories.h"

#include "shared/backend/BackendGuard.h"
#include "shared/templates/infrastructure/TemplateDtos.h"

#include <veskar/backend/BackendClient.h>

namespace veskar::templates {

using nlohmann::ordered_json;

SupabaseTemplateBaseInfoRepository::SupabaseTemplateBaseInfoRepository(std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<QList<TemplateBaseInfo>>> SupabaseTemplateBaseInfoRepository::fetchAll()
{
    // The lambda captures this copy instead of the repository, so the task does not need the
    // repository to outlive it.
    auto client = m_client;
    return guardSupabase(
        [client]() -> QCoro::Task<QList<TemplateBaseInfo>> {
            // Checked before the query is built, so a signed-out caller gets UnauthorizedError
            // without a request.
            if (!client->currentSession())
                UnauthorizedError::shared()->raise();
            // No filter: row-level security shows each organisation its own templates, active or not.
            const ordered_json rows =
                co_await client->from(QStringLiteral("Template"))
                    .select(QStringLiteral("uid, short_uid, title, description, created_at, is_activate, survey_type, "
                                           "Question(page_index)"))
                    .order(QStringLiteral("created_at"), false)
                    .execute();
            if (!rows.is_array())
                throw TemplateTypeException("the template list is not an array");
            QList<TemplateBaseInfo> list;
            // One bad row throws and the whole list is lost; no partial list is returned. The
            // order of the rows is kept.
            for (const auto& row : rows)
                list.append(TemplateBaseInfoDtoMapper::toEntity(TemplateBaseInfoDto::fromJson(row)));
            co_return list;
        },
        QStringLiteral("SupabaseTemplateBaseInfoRepository.fetchAll"));
}

SupabaseTemplateQrPlacementRepository::SupabaseTemplateQrPlacementRepository(
    std::shared_ptr<backend::BackendClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<Result<std::optional<QList<TemplateQrPlacement>>>> SupabaseTemplateQrPlacementRepository::fetchForTemplate(
    QString templateShortUid)
{
    auto client = m_client;
    return guardSupabase(
        [client, templateShortUid]() -> QCoro::Task<std::optional<QList<TemplateQrPlacement>>> {
            // single() asks for exactly one row, so an unknown short uid ends as a server error
            // and not as an empty optional.
            const ordered_json row = co_await client->from(QStringLiteral("Template"))
                                         .select(QStringLiteral("qr_placements"))
                                         .eq(QStringLiteral("short_uid"), templateShortUid)
                                         .single()
                                         .execute();
            if (!row.is_object())
                throw TemplateTypeException("the template row is not an object");
            const auto it = row.find("qr_placements");
            // A missing key is replaced by a JSON null, which the parser turns into "no
            // placements".
            co_return parseTemplateQrPlacements(it == row.end() ? ordered_json() : *it);
        },
        QStringLiteral("templates/fetchQrPlacements"));
}

} // namespace veskar::templates
