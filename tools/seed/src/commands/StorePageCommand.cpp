// veskar-seed store-page --server <localbase.json> --email <e-mail> --template <short uid> --unit <unit short uid>
//                        [--page <index>] [--date yyyy-MM-dd] [--pattern <n>] [--request <uuid>]
// Stores one filled page the way scanning stores it, without the engine: the template page rendered at
// 300 dpi on white, a cross drawn into one chosen box of every closed question and a pen stroke into
// every open box, the image uploaded to templates_copies/<owner>/<uuid>.png and the page saved by
// save_scan_page_with_answers with is_mark from the drawn pattern. A request uid that is already saved
// is skipped, so reruns add nothing. Prints "<page uid> <file path>" or "exists <request uid>".

#include "seed/Commands.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include "tools/seed/src/SeedSupport.h"

#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QDate>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <nlohmann/json.hpp>

#include <iostream>

namespace veskar::seed {

namespace {

using Json = nlohmann::ordered_json;

void drawCross(QPainter& painter, const QRectF& box)
{
    const QRectF inner =
        box.adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15, -box.height() * 0.15);
    painter.drawLine(inner.topLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomLeft());
}

void drawStroke(QPainter& painter, const QRectF& box, int pattern)
{
    QPainterPath path(QPointF(box.left() + box.width() * 0.1, box.center().y()));
    const int waves = 3 + pattern % 4;
    for (int i = 1; i <= waves; ++i) {
        const double x = box.left() + box.width() * (0.1 + 0.8 * i / waves);
        const double y = box.center().y() + (i % 2 ? -1 : 1) * box.height() * 0.25;
        path.lineTo(x, y);
    }
    painter.drawPath(path);
}

} // namespace

std::optional<QString> storeFilledPage(const std::shared_ptr<backend::BackendClient>& client,
                                       const PageToStore& request)
{
    const QString owner = client->currentUser()->id;
    auto existing = client->from(QStringLiteral("ScanPage"));
    existing.select(QStringLiteral("uid")).eq(QStringLiteral("save_request_uid"), request.saveRequestUid);
    if (await(existing.maybeSingle()))
        return std::nullopt;

    auto structure = client->from(QStringLiteral("Template"));
    structure
        .select(
            QStringLiteral("file_path,Question(question_number,page_index,type,Answer(uid,answer_number,x1,y1,x2,y2))"))
        .eq(QStringLiteral("short_uid"), request.templateShortUid);
    const auto row = await(structure.maybeSingle());
    if (!row)
        throw SeedError(QStringLiteral("no template %1 of this account").arg(request.templateShortUid));
    QImage page =
        renderAt300Dpi(await(client->storage(QStringLiteral("TemplateFile")).download(textMember(*row, "file_path"))),
                       request.pageIndex);

    Json answers = Json::array();
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 30, 120), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Json& question : (*row)["Question"]) {
        if (question["page_index"].get<int>() != request.pageIndex)
            continue;
        const bool open = question["type"] == "openAnswer";
        const auto& choices = question["Answer"];
        const int chosen =
            choices.empty() ? -1 : (request.pattern + question["question_number"].get<int>()) % int(choices.size());
        int index = 0;
        for (const Json& answer : choices) {
            const QRectF box(QPointF(answer["x1"].get<double>(), answer["y1"].get<double>()),
                             QPointF(answer["x2"].get<double>(), answer["y2"].get<double>()));
            Json mark = nullptr;
            if (open) {
                drawStroke(painter, box, request.pattern);
            } else {
                mark = index == chosen;
                if (index == chosen)
                    drawCross(painter, box);
            }
            answers.push_back({{"answer_uid", answer["uid"]},
                               {"x1", answer["x1"]},
                               {"y1", answer["y1"]},
                               {"x2", answer["x2"]},
                               {"y2", answer["y2"]},
                               {"is_mark", mark}});
            ++index;
        }
    }
    painter.end();
    if (answers.empty())
        throw SeedError(
            QStringLiteral("page %1 of %2 has no answers").arg(request.pageIndex + 1).arg(request.templateShortUid));

    const QByteArray png = pngOf(page);
    const QString path = QStringLiteral("templates_copies/%1/%2.png").arg(owner, generateUuid());
    backend::FileOptions file;
    file.contentType = QStringLiteral("image/png");
    file.upsert = true;
    await(client->storage(QStringLiteral("TemplateFile")).upload(path, png, file));

    const auto& date = request.date;
    Json params = {
        {"p_save_request_uid", request.saveRequestUid.toStdString()},
        {"p_page_index", request.pageIndex},
        {"p_survey_copy_uid", nullptr},
        {"p_jos", request.unit.toStdString()},
        {"p_template_short_uid", request.templateShortUid.toStdString()},
        {"p_file_path", path.toStdString()},
        {"p_answers", answers},
        {"p_completion_date",
         date ? Json(date->toString(QStringLiteral("yyyy-MM-dd'T'00:00:00.000")).toStdString()) : Json(nullptr)}};
    const Json saved = await(client->rpc(QStringLiteral("save_scan_page_with_answers"), std::move(params)));
    return textMember(saved, "uid") + QLatin1Char(' ') + textMember(saved, "file_path");
}

int runStorePageCommand(const QStringList& arguments)
{
    Options options(arguments);
    const QString serverPath = options.required(QStringLiteral("server"));
    const QString email = options.required(QStringLiteral("email"));
    PageToStore request;
    request.templateShortUid = options.required(QStringLiteral("template"));
    request.unit = options.required(QStringLiteral("unit"));
    request.pageIndex = options.optional(QStringLiteral("page"), QStringLiteral("0")).toInt();
    const QString dateText = options.optional(QStringLiteral("date"));
    request.pattern = options.optional(QStringLiteral("pattern"), QStringLiteral("0")).toInt();
    request.saveRequestUid = options.optional(QStringLiteral("request"), generateUuid());
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("store-page takes no file"));
    if (!dateText.isEmpty()) {
        request.date = QDate::fromString(dateText, Qt::ISODate);
        if (!request.date->isValid())
            throw SeedError(QStringLiteral("--date wants yyyy-MM-dd"));
    }
    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, email, readPasswordFromStdin());
    const auto stored = storeFilledPage(client, request);
    std::cout << (stored ? stored->toStdString() : "exists " + request.saveRequestUid.toStdString()) << std::endl;
    return 0;
}

} // namespace veskar::seed
