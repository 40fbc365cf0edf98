// veskar-seed store-page --server <localbase.json> --email <e-mail> --template <short uid> --unit <unit short uid>
//                        [--page <index>] [--date yyyy-MM-dd[THH:mm:ss[.zzz]]] [--pattern <n>] [--request <uuid>]
//                        [--copy <copy uid>] [--uncertain <question numbers>] [--tags <names>]
// Stores one filled page the way scanning stores it, without the engine: the template page rendered at
// 300 dpi on white, a cross drawn into one chosen box of every closed question and a pen stroke into
// every open box, the image uploaded to templates_copies/<owner>/<uuid>.png and the page saved by
// save_scan_page_with_answers with is_mark from the drawn pattern (null for the fields of the questions
// given as uncertain, and always for open boxes, as the engine reads them) and the completion time as
// local wall-clock time. The labels given are then put on every open answer of the page the way the
// results screen assigns them. A request uid that is already saved is skipped, so reruns add nothing.
// Prints "<page uid> <file path>" or "exists <request uid>".

#include "seed/Commands.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include "tools/seed/src/SeedSupport.h"

#include "core/Utils.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <iostream>

namespace veskar::seed {

namespace {

using Json = nlohmann::ordered_json;

// Insets the box by 15% on each side and joins the opposite corners, so a 100 by 100 box at the
// origin gets lines from (15, 15) to (85, 85) and back across. The inset leaves room for the
// thick, round-capped pen that storeFilledPage sets.
void drawCross(QPainter& painter, const QRectF& box)
{
    const QRectF inner =
        box.adjusted(box.width() * 0.15, box.height() * 0.15, -box.width() * 0.15, -box.height() * 0.15);
    painter.drawLine(inner.topLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomLeft());
}

// Draws an open zigzag from 10% to 90% of the box width, swinging a quarter of the height above
// and below the middle. For a pattern of 0 or more the remainder gives 3 to 6 segments: pattern 5
// makes 3 + 1 = 4, with points at 30%, 50%, 70% and 90% of the width, the first one above the
// middle because y grows downwards.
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

// Returns the uid of the label with this name and creates the label when the lookup is empty, so a
// second call with the same name finds the first one's row. The client must be signed in, since a
// new row takes its owner from currentUser().
QString ensureTag(const std::shared_ptr<backend::BackendClient>& client, const QString& name)
{
    auto read = client->from(QStringLiteral("AnswerTag"));
    read.select(QStringLiteral("uid")).eq(QStringLiteral("name"), name);
    const Json found = await(read.execute());
    if (!found.empty())
        return textMember(found.front(), "uid");
    // The uid is made here rather than by the backend, so it can be returned without reading the
    // new row back.
    const QString uid = generateUuid();
    auto insert = client->from(QStringLiteral("AnswerTag"));
    insert.insert(Json{{"uid", uid.toStdString()},
                       {"name", name.toStdString()},
                       {"owner_uid", client->currentUser()->id.toStdString()}});
    await(insert.execute());
    return uid;
}

// Works in a fixed order: look for the request uid, read the template's boxes, draw and record the
// answers in one pass, upload the image, save the page, then assign labels. Returns nullopt when
// the request uid is already saved; other failures detected here throw SeedError. The client must
// be signed in.
std::optional<StoredPage> storeFilledPage(const std::shared_ptr<backend::BackendClient>& client,
                                          const PageToStore& request)
{
    // Without a date the completion is sent as null, so a lone time would be dropped silently.
    if (request.time && !request.date)
        throw SeedError(QStringLiteral("a completion time needs its date"));
    const QString owner = client->currentUser()->id;
    // Checked before anything is drawn or uploaded, so a repeated request leaves no second image
    // behind. It also returns before the label step, so labels given on a rerun are not added.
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
    // Boxes are drawn below at their stored coordinates with no scaling, so those coordinates have
    // to be pixels of this 300 dpi rendering.
    QImage page =
        renderAt300Dpi(await(client->storage(QStringLiteral("TemplateFile")).download(textMember(*row, "file_path"))),
                       request.pageIndex);

    Json answers = Json::array();
    QStringList openAnswers;
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 30, 120), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Json& question : (*row)["Question"]) {
        // Questions of other pages are skipped, so answers and openAnswers hold boxes of the
        // requested page alone.
        if (question["page_index"].get<int>() != request.pageIndex)
            continue;
        const bool open = question["type"] == "openAnswer";
        const bool uncertain = request.uncertainQuestions.contains(question["question_number"].get<int>());
        const auto& choices = question["Answer"];
        // Zero-based position of the box to cross, shifted by the question number so that
        // neighbouring questions differ. Pattern 2 on question 3 with four boxes gives 5 % 4 = 1,
        // the second box. The check for an empty list avoids a remainder by zero.
        const int chosen =
            choices.empty() ? -1 : (request.pattern + question["question_number"].get<int>()) % int(choices.size());
        int index = 0;
        for (const Json& answer : choices) {
            const QRectF box(QPointF(answer["x1"].get<double>(), answer["y1"].get<double>()),
                             QPointF(answer["x2"].get<double>(), answer["y2"].get<double>()));
            // Stays null unless the question is closed and certain. With the second of three boxes
            // chosen, a certain question records false, true, false.
            Json mark = nullptr;
            if (open) {
                drawStroke(painter, box, request.pattern);
                openAnswers << textMember(answer, "uid");
            } else {
                if (!uncertain)
                    mark = index == chosen;
                // An uncertain question still gets its cross on the image; only its recorded marks
                // stay null.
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
    // Drawing has to be finished before the image is encoded.
    painter.end();
    // Thrown before the upload, so a page without boxes stores nothing. The index is zero-based,
    // hence the + 1 in the message.
    if (answers.empty())
        throw SeedError(
            QStringLiteral("page %1 of %2 has no answers").arg(request.pageIndex + 1).arg(request.templateShortUid));

    const QByteArray png = pngOf(page);
    // A fresh uuid gives each stored page its own file, in the same bucket the template was
    // downloaded from. The upload comes first because the save call below passes this path on.
    const QString path = QStringLiteral("templates_copies/%1/%2.png").arg(owner, generateUuid());
    backend::FileOptions file;
    file.contentType = QStringLiteral("image/png");
    file.upsert = true;
    await(client->storage(QStringLiteral("TemplateFile")).upload(path, png, file));

    // Local wall-clock time, as scanning sends it: the backend keeps it without a zone.
    Json completion = nullptr;
    // A date without a time counts as midnight, so 2024-03-05 is sent as 2024-03-05T00:00:00.000.
    if (request.date)
        completion = QDateTime(*request.date, request.time.value_or(QTime(0, 0)))
                         .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
                         .toStdString();
    Json params = {
        {"p_save_request_uid", request.saveRequestUid.toStdString()},
        {"p_page_index", request.pageIndex},
        {"p_survey_copy_uid", request.copyUid.isEmpty() ? Json(nullptr) : Json(request.copyUid.toStdString())},
        {"p_jos", request.unit.toStdString()},
        {"p_template_short_uid", request.templateShortUid.toStdString()},
        {"p_file_path", path.toStdString()},
        {"p_answers", answers},
        {"p_completion_date", completion}};
    const Json saved = await(client->rpc(QStringLiteral("save_scan_page_with_answers"), std::move(params)));
    // Both values come from the reply, so the caller gets what the backend reports as saved rather
    // than the path built above.
    const StoredPage stored{textMember(saved, "uid"), textMember(saved, "file_path")};

    // Runs after the save because the fields are looked up by the new page's uid. A page without
    // open boxes creates no labels.
    if (!request.tags.isEmpty() && !openAnswers.isEmpty()) {
        // Label uids are resolved once here, not again for every field.
        QStringList tagUids;
        for (const QString& name : request.tags)
            tagUids << ensureTag(client, name);
        auto fields = client->from(QStringLiteral("AnswerOnScan"));
        fields.select(QStringLiteral("uid,answer_uid")).eq(QStringLiteral("scan_page_uid"), stored.uid);
        for (const Json& field : await(fields.execute())) {
            // The query returns the page's fields of both kinds; the uids collected while drawing
            // pick out the open ones.
            if (!openAnswers.contains(textMember(field, "answer_uid")))
                continue;
            for (const QString& tag : tagUids) {
                auto assign = client->from(QStringLiteral("AnswerOnScanTag"));
                // A name given twice resolves to the same uid twice, which repeats this pair; the
                // conflict target is therefore the pair itself.
                assign.insert(Json{{"answer_on_scan_uid", field["uid"]}, {"tag_uid", tag.toStdString()}})
                    .onConflict(QStringLiteral("answer_on_scan_uid,tag_uid"), true);
                await(assign.execute());
            }
        }
    }
    return stored;
}

// Reads and checks the arguments before asking for the password, so a malformed date or question
// list fails before sign-in.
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
    // Without --request every run gets a new uid and stores another page; repeating a run without
    // adding one needs the same uid passed each time.
    request.saveRequestUid = options.optional(QStringLiteral("request"), generateUuid());
    request.copyUid = options.optional(QStringLiteral("copy"));
    const QString uncertain = options.optional(QStringLiteral("uncertain"));
    const QString tags = options.optional(QStringLiteral("tags"));
    if (!options.positional().isEmpty())
        throw SeedError(QStringLiteral("store-page takes no file"));
    if (!dateText.isEmpty()) {
        // A local date-time only: scanning stores the wall-clock time of the unit, never an instant.
        static const QRegularExpression shape(
            QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:T(\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,3})?)?))?\\z"));
        // The pattern checks the shape and QDate and QTime the values: 2024-02-30 matches but is
        // no valid date, while a zone suffix such as Z already fails to match. Captures of a
        // failed match are empty, so reading them before the check below does no harm.
        const auto match = shape.match(dateText);
        const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
        const QTime time =
            match.captured(2).isEmpty() ? QTime(0, 0) : QTime::fromString(match.captured(2), Qt::ISODateWithMs);
        if (!match.hasMatch() || !date.isValid() || !time.isValid())
            throw SeedError(QStringLiteral("--date wants yyyy-MM-dd or yyyy-MM-ddTHH:mm[:ss[.zzz]] (local time)"));
        request.date = date;
        request.time = time;
    }
    // Empty entries are dropped and spaces trimmed, so "3, 5," gives 3 and 5. A number that is not
    // on the page has no effect.
    for (const QString& number : uncertain.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool isNumber = false;
        request.uncertainQuestions << number.trimmed().toInt(&isNumber);
        if (!isNumber)
            throw SeedError(QStringLiteral("--uncertain wants question numbers separated by commas"));
    }
    for (const QString& name : tags.split(QLatin1Char(','), Qt::SkipEmptyParts))
        request.tags << name.trimmed();
    const auto server = readLocalServer(serverPath);
    const auto client = signIn(server, email, readPasswordFromStdin());
    const auto stored = storeFilledPage(client, request);
    // Both outcomes return 0, so a rerun that finds its page already saved counts as success.
    std::cout << (stored ? (stored->uid + QLatin1Char(' ') + stored->filePath).toStdString()
                         : "exists " + request.saveRequestUid.toStdString())
              << std::endl;
    return 0;
}

} // namespace veskar::seed
