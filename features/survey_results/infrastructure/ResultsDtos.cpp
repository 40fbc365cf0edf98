/*
 * Turns the JSON rows of the results queries into domain values, writes templates and mark rows
 * back to JSON, and folds mark rows into counts. The field readers at the top do the checking:
 * they are given the key name so that a failure can say which key was wrong, and the row
 * converters are built from them, nesting through readRows. An optional value may be missing or
 * null but still throws when it has the wrong type. The converters keep no state between calls,
 * which lets openAnswerRefsFromJson run on a worker thread.
 */
#include "features/survey_results/infrastructure/ResultsDtos.h"

#include "core/AppError.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veskar::results {

namespace {

// Being noreturn lets truncated end in a call to fail without a return value. If this ever
// returned, the readers would go on with a value of the wrong type.
[[noreturn]] void fail(const char* key, const char* expected)
{
    throw DtoFormatError(std::string("key \"") + key + "\": expected " + expected);
}

const Json& field(const Json& json, const char* key)
{
    if (!json.is_object())
        throw DtoFormatError(std::string("expected an object holding \"") + key + '"');
    // Looked up with find because operator[] on a const object must not be given a missing key.
    // The returned reference points into json and is valid only as long as that value is.
    const auto found = json.find(key);
    if (found == json.end())
        fail(key, "a value, the key is missing");
    return *found;
}

QString text(const Json& json, const char* key)
{
    const Json& value = field(json, key);
    if (!value.is_string())
        fail(key, "a text");
    return QString::fromStdString(value.get<std::string>());
}

bool boolean(const Json& json, const char* key)
{
    const Json& value = field(json, key);
    if (!value.is_boolean())
        fail(key, "a boolean");
    return value.get<bool>();
}

int truncated(const Json& value, const char* key)
{
    // Integers outside the range of int are clamped, so 3000000000 becomes 2147483647. Reals take
    // the stricter path below and throw instead.
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The range is checked before the cast, since converting a real that does not fit into int
        // is undefined behaviour. Within the range only the fraction is lost: 2.9 gives 2 and -2.9
        // gives -2.
        if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<int>::max()))
            fail(key, "a number within the integer range");
        return static_cast<int>(std::trunc(number));
    }
    fail(key, "a number");
}

int integer(const Json& json, const char* key)
{
    return truncated(field(json, key), key);
}

double real(const Json& json, const char* key)
{
    const Json& value = field(json, key);
    if (!value.is_number())
        fail(key, "a number");
    return value.get<double>();
}

std::optional<int> optionalInteger(const Json& json, const char* key)
{
    // find gives end() for a value that is not an object, so this alone would not reject one.
    // answerFromJson has read its required keys by then, and those readers throw.
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    return truncated(*found, key);
}

QDateTime dateTime(const QString& value, const char* key)
{
    // An offset gives a UTC instant; a text without one (measurement_at) is local wall time.
    QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!parsed.isValid())
        fail(key, "an ISO-8601 date-time");
    // For example, 2024-03-01T10:00:00+02:00 becomes 08:00 UTC. A text ending in Z is UTC already,
    // and one without an offset is left as it is.
    if (parsed.timeSpec() == Qt::OffsetFromUTC)
        parsed = parsed.toUTC();
    return parsed;
}

std::optional<QDateTime> optionalDateTime(const Json& json, const char* key)
{
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        fail(key, "a text or null");
    return dateTime(QString::fromStdString(found->get<std::string>()), key);
}

/// A nested array that may be missing or null.
const Json* optionalArray(const Json& json, const char* key)
{
    // A null pointer stands for both a missing key and a null, so callers just skip their loop.
    // Otherwise the pointer leads into json and must not outlive it.
    const auto found = json.find(key);
    if (found == json.end() || found->is_null())
        return nullptr;
    if (!found->is_array())
        fail(key, "an array or null");
    return &*found;
}

Answer answerFromJson(const Json& json)
{
    // Braced initialisers are evaluated left to right, so the first bad key in this order is the
    // one reported. The order must also match the fields of Answer, as two swapped texts would
    // still compile.
    return {text(json, "uid"), text(json, "content"), integer(json, "answer_number"),
            optionalInteger(json, "assigned_value")};
}

Question questionFromJson(const Json& json)
{
    // The type text itself is not kept. It is split into the response type and the numeric-scale
    // flag.
    const QString type = text(json, "type");
    Question question{
        text(json, "uid"),       text(json, "content"), integer(json, "question_number"), responseTypeOf(type), {},
        isNumericScaleType(type)};
    if (const Json* answers = optionalArray(json, "Answer"))
        question.answers = readRows<Answer>(*answers, answerFromJson);
    return question;
}

} // namespace

AnswerMarkDto AnswerMarkDto::fromJson(const Json& json)
{
    return {text(json, "answer_uid"), text(json, "answer_content"), integer(json, "answer_position"),
            integer(json, "marked_ct"), text(json, "smoothed_date")};
}

Json AnswerMarkDto::toJson() const
{
    return {{"answer_uid", answerUid.toStdString()},
            {"answer_content", answerContent.toStdString()},
            {"answer_position", answerPosition},
            {"marked_ct", markedCt},
            {"smoothed_date", smoothedDate.toStdString()}};
}

Template templateFromJson(const Json& json)
{
    Template value{text(json, "uid"),
                   text(json, "short_uid"),
                   text(json, "title"),
                   boolean(json, "is_activate"),
                   dateTime(text(json, "created_at"), "created_at"),
                   {}};
    if (const Json* questions = optionalArray(json, "Question"))
        value.questions = readRows<Question>(*questions, questionFromJson);
    return value;
}

// Uses the key names that templateFromJson reads. Question and Answer are written as arrays even
// when empty, and a missing assigned value as null, so the result can be read back.
Json toJson(const Template& value)
{
    Json questions = Json::array();
    for (const Question& q : value.questions) {
        Json answers = Json::array();
        for (const Answer& a : q.answers) {
            answers.push_back({{"uid", a.uid.toStdString()},
                               {"content", a.content.toStdString()},
                               {"answer_number", a.answerNumber},
                               {"assigned_value", a.assignedValue ? Json(*a.assignedValue) : Json(nullptr)}});
        }
        // The type is rebuilt from two fields: open wins, then the numeric scale, and the rest
        // become multiLabelWithCode. A type text other than these three is therefore not given
        // back unchanged.
        const char* type = q.responseType == QuestionResponseType::open ? "openAnswer"
                           : q.isNumericScale                           ? "multiNumeric"
                                                                        : "multiLabelWithCode";
        questions.push_back({{"uid", q.uid.toStdString()},
                             {"content", q.content.toStdString()},
                             {"question_number", q.questionNumber},
                             {"type", type},
                             {"Answer", answers}});
    }
    return {{"uid", value.uid.toStdString()},
            {"short_uid", value.shortUid.toStdString()},
            {"title", value.title.toStdString()},
            {"is_activate", value.isActivate},
            {"created_at", value.createdAt.toString(Qt::ISODateWithMs).toStdString()},
            {"Question", questions}};
}

Jos josFromJson(const Json& json)
{
    return {text(json, "jos_short_uid"), text(json, "jos_name")};
}

ScanDate scanDateFromJson(const Json& json)
{
    // A row without a measurement time is kept, with an empty date.
    return {text(json, "template_short_uid"), optionalDateTime(json, "measurement_at")};
}

TemplateScanCount scanCountFromJson(const Json& json)
{
    return {text(json, "template_uid"), text(json, "template_title"), integer(json, "year"), integer(json, "quarter"),
            integer(json, "scan_count")};
}

AnswerTag answerTagFromJson(const Json& json)
{
    return {text(json, "uid"), text(json, "name")};
}

QList<AnswerMarkCount> toAnswerMarkCounts(const QList<AnswerMarkDto>& rows)
{
    QList<AnswerMarkDto> sorted = rows;
    // Buckets are compared as text. Given ("2024-Q2", A, "Yes", 5) and ("2024-Q1", A, "Yeah", 2),
    // the Q1 row moves to the front, so A is listed once as "Yeah" with the count 7. The sort is
    // stable, so rows equal in both bucket and position keep the order they arrived in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const AnswerMarkDto& a, const AnswerMarkDto& b) {
        if (a.smoothedDate != b.smoothedDate)
            return a.smoothedDate < b.smoothedDate;
        return a.answerPosition < b.answerPosition;
    });
    QList<AnswerMarkCount> counts;
    // Holds positions rather than pointers, because appending to counts may move its elements.
    QHash<QString, qsizetype> indexOf;
    for (const AnswerMarkDto& row : sorted) {
        const auto found = indexOf.constFind(row.answerUid);
        if (found == indexOf.constEnd()) {
            // The size is taken before the append, so it is the index the new entry is about to
            // get.
            indexOf.insert(row.answerUid, counts.size());
            counts.append({row.answerUid, row.answerContent, row.markedCt});
        } else {
            counts[*found].count += row.markedCt;
        }
    }
    return counts;
}

QList<QuarterAnswerMarkCounts> toQuarterAnswerMarkCounts(const QList<AnswerMarkDto>& rows)
{
    QMap<QString, QList<AnswerMarkDto>> groups; // keys in code-unit order
    for (const AnswerMarkDto& row : rows)
        groups[row.smoothedDate].append(row);
    // The pattern is anchored at the very ends, so even a trailing newline is refused. "2024-Q3"
    // gives year 2024 and quarter 3, while "2024-Q5" throws, and one such bucket discards the
    // whole result.
    static const QRegularExpression key(QStringLiteral("\\A([0-9]{4})-Q([1-4])\\z"));
    QList<QuarterAnswerMarkCounts> quarters;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const auto match = key.match(it.key());
        if (!match.hasMatch())
            throw UnexpectedError(QStringLiteral("Unexpected quarterly smoothed_date: ") + it.key());
        // A group holds a single bucket, so the sort in toAnswerMarkCounts comes down to the
        // answer position here.
        quarters.append({match.captured(1).toInt(), match.captured(2).toInt(), toAnswerMarkCounts(it.value())});
    }
    return quarters;
}

QList<OpenAnswerOnScanRef> openAnswerRefsFromJson(const Json& row)
{
    const Json* entries = optionalArray(row, "AnswerOnScan");
    if (entries) {
        // This pass runs before the other keys are read, so an answer without a usable page is
        // reported by its uid even when something else in the row is malformed.
        for (const Json& entry : *entries) {
            // Used in the messages only. It falls back to "unknown" so that a bad uid does not
            // hide the page error.
            const auto uid = entry.is_object() && entry.contains("uid") && entry["uid"].is_string()
                                 ? QString::fromStdString(entry["uid"].get<std::string>())
                                 : QStringLiteral("unknown");
            const auto page = entry.is_object() ? entry.find("ScanPage") : entry.end();
            if (!entry.is_object() || page == entry.end() || page->is_null())
                throw UnexpectedError(QStringLiteral("ScanPage not found for AnswerOnScan ") + uid);
            // A file_path of another type, such as a number, gets past this check and is refused
            // by text in the second pass.
            const auto path = page->is_object() ? page->find("file_path") : page->end();
            if (!page->is_object() || path == page->end() || path->is_null()
                || (path->is_string() && path->get<std::string>().empty()))
                throw UnexpectedError(QStringLiteral("ScanPage file_path missing for AnswerOnScan ") + uid);
        }
    }
    // Read even when there are no entries, so a row lacking either key throws instead of giving an
    // empty list.
    const QString questionUid = text(row, "question_uid");
    const QString answerUid = text(row, "uid");
    QList<OpenAnswerOnScanRef> refs;
    if (!entries)
        return refs;
    for (const Json& entry : *entries) {
        const Json& page = field(entry, "ScanPage");
        OpenAnswerOnScanRef ref;
        ref.questionUid = questionUid;
        ref.answerUid = answerUid;
        ref.answerOnScanUid = text(entry, "uid");
        ref.scanPageUid = text(entry, "scan_page_uid");
        // Called for its check alone: a page without a text uid throws, and the value is not
        // needed.
        text(page, "uid");
        ref.filePath = text(page, "file_path");
        ref.bbox = BoundingBox::normalized(real(entry, "x1"), real(entry, "y1"), real(entry, "x2"), real(entry, "y2"));
        ref.scannedAt = optionalDateTime(page, "measurement_at");
        if (const Json* tags = optionalArray(entry, "AnswerOnScanTag")) {
            for (const Json& assignment : *tags) {
                const auto tag = assignment.is_object() ? assignment.find("AnswerTag") : assignment.end();
                if (!assignment.is_object())
                    throw DtoFormatError("AnswerOnScanTag: expected an object");
                if (tag == assignment.end() || tag->is_null())
                    continue; // a label that no longer resolves
                ref.answerTags.append(answerTagFromJson(*tag));
            }
        }
        refs.append(ref);
    }
    return refs;
}

} // namespace veskar::results
