#include "support/LinkedTemplate.h"

#include <veskar/async/BlockingWait.h>

#include <stdexcept>

namespace veskar::printing::testing {

using nlohmann::ordered_json;

PublishedTemplate publishTemplate(backend::BackendClient& client, const char* accountId, int questions,
                                  const char* surveyType)
{
    auto nextUid = client.rpc(QStringLiteral("get_next_short_uid"));
    const QString code = QString::fromStdString(async::blockingWait(std::move(nextUid)).get<std::string>());
    const Form form = linkedForm(code.toStdString(), questions);
    const QString path = QStringLiteral("templates/%1/%2/template.pdf").arg(QString::fromLatin1(accountId), code);
    auto upload = client.storage(QStringLiteral("TemplateFile"))
                      .upload(path, form.pdf, {QStringLiteral("application/pdf"), 3600, false});
    async::blockingWait(std::move(upload));

    ordered_json placements = ordered_json::array();
    ordered_json rows = ordered_json::array();
    for (const auto& p : form.placements) {
        placements.push_back({{"page_index", p.pageIndex}, {"page_width_mm", 210.0}, {"page_height_mm", 297.0},
                              {"left_mm", 18.0}, {"top_mm", 7.0}, {"width_mm", 26.0}, {"height_mm", 26.0}});
        rows.push_back({{"content", "Pytanie"}, {"page_index", p.pageIndex}, {"question_number", p.pageIndex},
                        {"type", "multiNumeric"},
                        {"answers", ordered_json::array({{{"content", "1"}, {"assigned_value", 1}, {"answer_number", 1},
                                                          {"x1", 100.0}, {"y1", 400.0}, {"x2", 140.0}, {"y2", 440.0}}})}});
    }
    ordered_json tmpl = {{"title", "Druk " + code.toStdString()}, {"description", "Egzemplarze"},
                         {"short_uid", code.toStdString()}, {"is_activate", true}, {"file_path", path.toStdString()},
                         {"survey_type", surveyType}, {"qr_placements", placements}};
    auto insert = client.rpc(QStringLiteral("insert_template_complete"), {{"p_template", tmpl}, {"p_questions", rows}}, true);
    const ordered_json made = async::blockingWait(std::move(insert));
    if (!made.value("success", false))
        throw std::runtime_error("template not published: " + made.dump());
    return {code, form.pdf, form.placements};
}

} // namespace veskar::printing::testing
