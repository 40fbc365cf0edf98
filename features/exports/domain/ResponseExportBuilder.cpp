/*
 * Checks an export snapshot and turns it into flat tables: results, dictionary, pages and
 * information, plus a compact survey table when the template links pages into copies. Definitions,
 * pages and marks are first indexed by number, then pages are grouped into records, and each
 * record adds one results row and its page rows. Headers and rows are written by separate methods
 * that walk the same sorted questions, answers and tags, so a column changed in one place must be
 * changed in the other. Contradictory data stops the whole build with an exception.
 */
#include "features/exports/domain/ResponseExportBuilder.h"

#include "features/exports/ExportErrors.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace veskar::exports {

namespace {

// Ends the build at once, so a caller never receives a document made from part of the data.
[[noreturn]] void fail(const QString& reason)
{
    throw ResponseExportDataError(reason);
}

// Gives the column prefix of a question and also serves as its uniqueness key. The page is shifted
// to count from 1 while the question number is used as stored: page index 0, number 3 gives
// "p1_q3".
QString positionKey(const ExportQuestion& question)
{
    return QStringLiteral("p%1_q%2").arg(question.pageIndex + 1).arg(question.number);
}

ExportCell text(QString value)
{
    return ExportCell(std::move(value));
}

ExportCell integer(std::int64_t value)
{
    return ExportCell(value);
}

// Keeps whole numbers as integers and does not turn them into doubles; no value gives an empty
// cell, which is different from 0.
ExportCell numberCell(const std::optional<ExportNumber>& number)
{
    if (!number)
        return {};
    if (const auto* whole = std::get_if<std::int64_t>(&*number))
        return ExportCell(*whole);
    return ExportCell(std::get<double>(*number));
}

ExportCell optionalText(const std::optional<QString>& value)
{
    return value ? text(*value) : ExportCell();
}

// The pages that share one results row: all pages of a copy, or a single page without a copy uid.
// It holds at least one page, as it is created together with its first.
struct Record
{
    QString key;
    bool isCopy = false;
    QList<int> pages; ///< indices into the page list, in manifest order
};

// What `evaluate` works out for a record before any cell is written. `statuses` and `pageOf` have
// one entry per question and are read by the same question number.
struct Evaluated
{
    QString completeness;
    QList<int> receivedIndices;  ///< effective page indices, ascending
    QHash<int, int> pageByIndex; ///< effective page index -> page
    // The earliest and latest known measurement of the record; both stay empty when no page has a
    // date.
    std::optional<ExportDateTime> first;
    std::optional<ExportDateTime> last;
    QList<QString> statuses;          ///< per question, in question order
    QList<std::optional<int>> pageOf; ///< per question, the page of the record holding it
};

// The order is binding: `addRecord` writes its first ten cells by position to match these names.
const QStringList kRecordColumns = {
    QStringLiteral("record_uid"),      QStringLiteral("survey_type"),  QStringLiteral("record_kind"),
    QStringLiteral("copy_uid"),        QStringLiteral("jos"),          QStringLiteral("pages_received"),
    QStringLiteral("pages_expected"),  QStringLiteral("completeness"), QStringLiteral("measurement_first"),
    QStringLiteral("measurement_last")};

// Runs parallel to `kRecordColumns`; `startTables` reads both lists at the same place, so an entry
// added to one needs its partner here.
const QStringList kRecordMeanings = {
    QStringLiteral("UID egzemplarza B albo niezależnego skanu A / starego niepowiązanego skanu B"),
    QStringLiteral("A albo B"),
    QStringLiteral("survey_copy = połączony egzemplarz; scan_page = niezależna strona"),
    QStringLiteral("Pełny cId; puste dla stron bez powiązania"),
    QStringLiteral("JOS przypisana podczas skanowania"),
    QStringLiteral("Numery otrzymanych stron (od 1), oddzielone średnikami"),
    QStringLiteral("Liczba stron szablonu; puste jeśli nieznana"),
    QStringLiteral("complete / incomplete dla B; not_applicable dla A; unlinked dla starego B"),
    QStringLiteral("Najwcześniejsza znana data wypełnienia; ISO 8601"),
    QStringLiteral("Najpóźniejsza znana data wypełnienia; ISO 8601")};

// Dictionary rows are filled by fixed place, for example 5 for the answer uid and 8 for the tag
// uid, so moving a column means changing those numbers in `startTables` and `questionExport`.
const QStringList kDictionaryHeader = {
    QStringLiteral("column"),        QStringLiteral("meaning"),        QStringLiteral("question_uid"),
    QStringLiteral("question"),      QStringLiteral("page_number"),    QStringLiteral("answer_uid"),
    QStringLiteral("answer_or_tag"), QStringLiteral("assigned_value"), QStringLiteral("tag_uid")};

// Holds the working state of one build and is meant for a single `run`, since the indexes and
// tables are only ever added to. It keeps references to the source, pages and marks, which must
// outlive it.
class Builder
{
public:
    Builder(const ResponseExportSource& source, const QList<ExportScanPage>& pages, const QList<ExportMark>& marks,
            std::optional<QDate> start, std::optional<QDate> endExclusive)
        : m_source(source)
        , m_pages(pages)
        , m_marks(marks)
        , m_start(start)
        , m_endExclusive(endExclusive)
        , m_linked(source.surveyType == SurveyType::linkedPages)
    {
    }

    // The order matters. Marks are resolved through the answer and page indexes, a missing page
    // index is inferred from the marks, and the tag columns in the headers come from tags found on
    // the marks.
    ResponseExportDocument run()
    {
        checkDefinition();
        indexMarks();
        collectRecords();
        startTables();
        for (const Record& record : m_records)
            addRecord(record);
        return finish();
    }

private:
    void checkDefinition()
    {
        if (m_source.pageCount && *m_source.pageCount < 1)
            fail(QStringLiteral("Invalid template page count"));
        m_questions = m_source.questions;
        // Sorting by page and then number fixes the question order. From here on a question is
        // known by its place in this list, in the indexes as well as in the columns.
        std::stable_sort(m_questions.begin(), m_questions.end(), [](const auto& a, const auto& b) {
            return a.pageIndex != b.pageIndex ? a.pageIndex < b.pageIndex : a.number < b.number;
        });
        QSet<QString> positions;
        for (int q = 0; q < m_questions.size(); ++q) {
            const ExportQuestion& question = m_questions[q];
            const QString key = positionKey(question);
            // With a page count of 2 only the indexes 0 and 1 pass. Two questions at one position
            // would produce the same column names, so that is refused as well.
            if (question.pageIndex < 0 || question.number < 0
                || (m_source.pageCount && question.pageIndex >= *m_source.pageCount) || positions.contains(key))
                fail(QStringLiteral("Invalid or duplicate question position: ") + question.uid);
            positions.insert(key);
            QSet<int> numbers;
            for (const ExportAnswer& answer : question.answers) {
                // An answer uid must be unique in the whole template because marks refer to it
                // alone; a number must be unique only within its question, where it names the
                // column.
                if (answer.number < 1 || m_answerIndex.contains(answer.uid) || numbers.contains(answer.number))
                    fail(QStringLiteral("Duplicate answer definition: ") + answer.uid);
                numbers.insert(answer.number);
                // Answers are numbered in one run across all questions. If the first question has
                // three answers and the second two, the second one's get 3 and 4, and
                // `m_questionOfAnswer` reads 0, 0, 0, 1, 1.
                m_answerIndex.insert(answer.uid, int(m_questionOfAnswer.size()));
                m_questionOfAnswer.append(q);
            }
            // Only this copy is put in number order, for the columns. The answers inside
            // `m_questions` keep the order they came in, which is the order behind the running
            // numbers.
            QList<ExportAnswer> sorted = question.answers;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return a.number < b.number; });
            m_sortedAnswers.append(sorted);
        }
        // Closed questions get an empty map too, so the question number can be used directly as
        // the index.
        m_tagIndex.resize(m_questions.size());
        for (int p = 0; p < m_pages.size(); ++p) {
            if (m_pageByUid.contains(m_pages[p].uid))
                fail(QStringLiteral("Duplicate scan page UID"));
            m_pageByUid.insert(m_pages[p].uid, p);
        }
    }

    // Places each mark in a table by page and answer, so later lookups need no search through the
    // mark list. It also gathers the tags that are in use, which decide the tag columns.
    void indexMarks()
    {
        m_marksByPage.resize(std::size_t(m_pages.size()));
        for (int m = 0; m < m_marks.size(); ++m) {
            const ExportMark& mark = m_marks[m];
            const auto answer = m_answerIndex.constFind(mark.answerUid);
            const auto page = m_pageByUid.constFind(mark.scanPageUid);
            if (answer == m_answerIndex.cend() || page == m_pageByUid.cend())
                fail(QStringLiteral("Answer outside manifested template/page: ") + mark.answerUid);
            const ExportScanPage& scanPage = m_pages[*page];
            // A page with a stored index may only carry answers to questions of that page. Without
            // a stored index there is nothing to compare with yet, and `effectiveIndex` looks at
            // the marks later.
            if (scanPage.pageIndex && *scanPage.pageIndex != m_questions[m_questionOfAnswer[*answer]].pageIndex)
                fail(QStringLiteral("Answer outside manifested template/page: ") + mark.answerUid);
            auto& byAnswer = m_marksByPage[std::size_t(*page)];
            // The table of a page is allocated at its first mark, so pages without marks cost
            // almost nothing. Readers must therefore test for an empty table before they index it.
            if (byAnswer.empty())
                byAnswer.assign(std::size_t(m_questionOfAnswer.size()), -1);
            // One page may report an answer once only, whether marked or not; otherwise the later
            // entry would silently replace the first.
            if (byAnswer[std::size_t(*answer)] >= 0)
                fail(QStringLiteral("Duplicate detection: ") + mark.answerUid);
            byAnswer[std::size_t(*answer)] = m;
            // Tags count for open questions only; those on marks of closed questions are passed
            // over.
            if (!m_questions[m_questionOfAnswer[*answer]].isOpen)
                continue;
            auto& tags = m_tagIndex[std::size_t(m_questionOfAnswer[*answer])];
            for (const ExportTag& tag : mark.tags) {
                const auto known = tags.find(tag.uid);
                // A tag is known by its uid, and its name is written to the dictionary once. Two
                // names for one uid mean the marks were not read from one consistent state, so the
                // build stops and does not pick one.
                if (known != tags.end() && known->second != tag.name)
                    fail(QStringLiteral("Tag renamed during export: ") + tag.uid);
                tags[tag.uid] = tag.name;
            }
        }
    }

    void collectRecords()
    {
        m_effective.resize(m_pages.size());
        // The ordered map makes the row order independent of the manifest order: keys starting
        // with "copy:" come before those starting with "page:", and each group is sorted by uid.
        std::map<QString, Record> byKey;
        for (int p = 0; p < m_pages.size(); ++p) {
            const ExportScanPage& page = m_pages[p];
            // Only stored indexes need this check, since an inferred one comes from a question
            // whose position has already been checked.
            if (page.pageIndex
                && (*page.pageIndex < 0 || (m_source.pageCount && *page.pageIndex >= *m_source.pageCount)))
                fail(QStringLiteral("Invalid page index: ") + page.uid);
            if (!m_linked && page.copyUid)
                fail(QStringLiteral("A scan cannot carry a copy ID: ") + page.uid);
            m_effective[p] = effectiveIndex(p);
            // The prefix keeps a copy and a single page apart even if their uids were equal. Pages
            // of one copy meet under the same key.
            const QString key =
                page.copyUid ? QStringLiteral("copy:") + *page.copyUid : QStringLiteral("page:") + page.uid;
            Record& record = byKey[key];
            record.key = key;
            record.isCopy = bool(page.copyUid);
            record.pages.append(p);
        }
        for (auto& [key, record] : byKey)
            m_records.append(std::move(record));
    }

    // Returns the stored index, or infers it when all marks on the page belong to questions of one
    // page. Marks for questions on index 1 only give 1; marks for 0 and 1, or no marks, give none.
    // A mark counts here even if its answer is not marked, because its presence alone ties the
    // scan to the page.
    std::optional<int> effectiveIndex(int p) const
    {
        if (m_pages[p].pageIndex)
            return m_pages[p].pageIndex;
        std::set<int> indices;
        const auto& byAnswer = m_marksByPage[std::size_t(p)];
        for (std::size_t a = 0; a < byAnswer.size(); ++a) {
            if (byAnswer[a] >= 0)
                indices.insert(m_questions[m_questionOfAnswer[qsizetype(a)]].pageIndex);
        }
        if (indices.size() == 1)
            return *indices.begin();
        return std::nullopt;
    }

    // Any page of a copy would give the same copy uid, so the first will do.
    QString recordUid(const Record& record) const
    {
        const ExportScanPage& page = m_pages[record.pages.first()];
        return record.isCopy ? *page.copyUid : page.uid;
    }

    // Checks that the pages of a record fit together, then derives its completeness, its dates and
    // a status for each question. It changes no member, and throws if a copy contradicts itself.
    Evaluated evaluate(const Record& record) const
    {
        const QString uid = recordUid(record);
        const QString jos = m_pages[record.pages.first()].jos;
        for (int p : record.pages) {
            // The row has one JOS cell, taken from the first page, so the pages must agree.
            if (m_pages[p].jos != jos)
                fail(QStringLiteral("Copy spans multiple JOS: ") + uid);
        }
        Evaluated result;
        for (int p : record.pages) {
            const auto index = m_effective[p];
            // In a copy every page needs a known index of its own, or a question could not be
            // assigned to one scan. The missing index is tested first because the second test
            // reads it. A single page may stay unknown.
            if (record.isCopy && (!index || result.pageByIndex.contains(*index)))
                fail(QStringLiteral("Copy contains duplicate/unknown page: ") + uid);
            if (index) {
                result.pageByIndex.insert(*index, p);
                result.receivedIndices.append(*index);
            }
            const auto& measured = m_pages[p].measuredAt;
            if (measured) {
                // The instants are compared but the original date value is kept for output. With
                // equal instants the page that comes first in the manifest wins.
                if (!result.first || measured->instantMicros() < result.first->instantMicros())
                    result.first = measured;
                if (!result.last || measured->instantMicros() > result.last->instantMicros())
                    result.last = measured;
            }
        }
        std::sort(result.receivedIndices.begin(), result.receivedIndices.end());
        // Indexes in a copy are distinct and within the page count, so comparing the numbers is
        // enough: indexes 0, 1 and 3 of a four-page template are three pages, hence incomplete.
        if (record.isCopy) {
            if (!m_source.pageCount)
                result.completeness = QStringLiteral("unknown");
            else
                result.completeness = result.receivedIndices.size() == *m_source.pageCount
                                          ? QStringLiteral("complete")
                                          : QStringLiteral("incomplete");
        } else {
            result.completeness = m_linked ? QStringLiteral("unlinked") : QStringLiteral("not_applicable");
        }
        const bool pageKnown = !result.receivedIndices.isEmpty();
        for (int q = 0; q < m_questions.size(); ++q) {
            const ExportQuestion& question = m_questions[q];
            const auto page = result.pageByIndex.constFind(question.pageIndex);
            // The question's page is not in this record. For a copy that means a page is missing.
            // For a single page it is normal when the scan shows another page, and undecided when
            // the scan's own page is unknown.
            if (page == result.pageByIndex.cend()) {
                result.pageOf.append(std::nullopt);
                result.statuses.append(record.isCopy ? QStringLiteral("page_missing")
                                       : pageKnown   ? QStringLiteral("not_on_page")
                                                     : QStringLiteral("unknown_page"));
                continue;
            }
            result.pageOf.append(*page);
            result.statuses.append(status(question, *page));
        }
        return result;
    }

    // Answers without a mark are left out of the list, so a result shorter than the answer list
    // shows that detections are missing.
    QList<const ExportMark*> marksOf(const ExportQuestion& question, int page) const
    {
        QList<const ExportMark*> found;
        for (const ExportAnswer& answer : question.answers) {
            if (const ExportMark* mark = markOn(page, answer.uid))
                found.append(mark);
        }
        return found;
    }

    /// The mark recorded on the page for the answer, if any.
    const ExportMark* markOn(int page, const QString& answerUid) const
    {
        const auto& byAnswer = m_marksByPage[std::size_t(page)];
        if (byAnswer.empty())
            return nullptr;
        // `value` gives 0 for an unknown uid, which would be the first answer's place, so callers
        // must pass uids from the checked definition. The returned pointer refers to the caller's
        // mark list.
        const int mark = byAnswer[std::size_t(m_answerIndex.value(answerUid))];
        return mark >= 0 ? &m_marks[mark] : nullptr;
    }

    // The tests go from least to most certain. A question without answers, or with three marks for
    // four answers, is a missing detection before anything is said about its content.
    QString status(const ExportQuestion& question, int page) const
    {
        const auto marks = marksOf(question, page);
        if (question.answers.isEmpty() || marks.size() < question.answers.size())
            return QStringLiteral("missing_detection");
        if (question.isOpen) {
            const bool tagged = std::any_of(marks.begin(), marks.end(), [](auto* m) { return !m->tags.isEmpty(); });
            return tagged ? QStringLiteral("tagged") : QStringLiteral("untagged");
        }
        // Has to come before the count, which reads `isMarked` without checking that it holds a
        // value. One undecided answer makes the whole question uncertain.
        if (std::any_of(marks.begin(), marks.end(), [](auto* m) { return !m->isMarked.has_value(); }))
            return QStringLiteral("uncertain");
        const auto marked = std::count_if(marks.begin(), marks.end(), [](auto* m) { return *m->isMarked; });
        return marked == 0   ? QStringLiteral("no_marks")
               : marked == 1 ? QStringLiteral("marked")
                             : QStringLiteral("multiple_marks");
    }

    // Builds the headers and the dictionary together, so every results column gets its explaining
    // row. `appendQuestionCells` must later write cells in the same order: status first, then tags
    // or answers.
    void startTables()
    {
        m_results.name = QStringLiteral("Wyniki");
        m_results.header = kRecordColumns;
        m_dictionary.name = QStringLiteral("Slownik");
        m_dictionary.header = kDictionaryHeader;
        for (int i = 0; i < kRecordColumns.size(); ++i) {
            // The row starts at full width with empty cells, so places that are not set remain
            // empty.
            ExportRow row(kDictionaryHeader.size());
            row[0] = text(kRecordColumns[i]);
            row[1] = text(kRecordMeanings[i]);
            m_dictionary.rows.append(row);
        }
        for (int q = 0; q < m_questions.size(); ++q) {
            const ExportQuestion& question = m_questions[q];
            const QString key = positionKey(question);
            // Fills the cells common to all columns of a question; answer and tag details are
            // added by the caller.
            auto questionRow = [&](const QString& column, const QString& meaning) {
                ExportRow row(kDictionaryHeader.size());
                row[0] = text(column);
                row[1] = text(meaning);
                row[2] = text(question.uid);
                row[3] = text(question.content);
                row[4] = integer(question.pageIndex + 1);
                return row;
            };
            m_results.header << key + QStringLiteral("_status");
            m_dictionary.rows.append(questionRow(
                key + QStringLiteral("_status"),
                question.isOpen
                    ? QStringLiteral("Wyłącznie tagi: tagged / untagged / missing_detection / page_missing / "
                                     "not_on_page / unknown_page")
                    : QStringLiteral("marked / no_marks / multiple_marks / uncertain / missing_detection / "
                                     "page_missing / not_on_page / unknown_page")));
            if (question.isOpen) {
                // The map is ordered by tag uid, the same order in which the row cells are
                // written. Column names use the uid without dashes, so tag ab-12 of the question
                // p1_q3 gives p1_q3_tag_ab12, and tags with equal names still have separate
                // columns.
                for (const auto& [uid, name] : m_tagIndex[q]) {
                    const QString column = key + QStringLiteral("_tag_") + QString(uid).remove(QLatin1Char('-'));
                    m_results.header << column;
                    ExportRow row =
                        questionRow(column, QStringLiteral("1 = tag przypisany, 0 = nieprzypisany; brak tagu "
                                                           "nie oznacza braku odpowiedzi"));
                    row[6] = text(name);
                    row[8] = text(uid);
                    m_dictionary.rows.append(row);
                }
            } else {
                // Columns follow the answer number, for example p1_q3_a2, whatever the order in
                // the source.
                for (const ExportAnswer& answer : m_sortedAnswers[q]) {
                    const QString column = key + QStringLiteral("_a") + QString::number(answer.number);
                    m_results.header << column;
                    ExportRow row =
                        questionRow(column, QStringLiteral("1 = zaznaczona, 0 = niezaznaczona, puste = brak "
                                                           "pewnego odczytu; sprawdź status"));
                    row[5] = text(answer.uid);
                    row[6] = text(answer.content);
                    row[7] = numberCell(answer.assignedValue);
                    m_dictionary.rows.append(row);
                }
            }
        }
        // `addPageRows` writes its eight cells in this order.
        m_pagesTable.name = QStringLiteral("Strony");
        m_pagesTable.header = {QStringLiteral("record_uid"),
                               QStringLiteral("scan_page_uid"),
                               QStringLiteral("copy_uid"),
                               QStringLiteral("page_number"),
                               QStringLiteral("jos"),
                               QStringLiteral("measurement_at"),
                               QStringLiteral("in_selected_period"),
                               QStringLiteral("page_number_source")};
    }

    // Evaluates first and writes afterwards, then adds the results row, the survey row for a
    // linked copy, and the page rows.
    void addRecord(const Record& record)
    {
        const Evaluated evaluated = evaluate(record);
        const QString uid = recordUid(record);
        const ExportScanPage& firstPage = m_pages[record.pages.first()];
        ExportRow row;
        row.reserve(m_results.header.size());
        row << text(uid) << text(m_linked ? QStringLiteral("B") : QStringLiteral("A"))
            << text(record.isCopy ? QStringLiteral("survey_copy") : QStringLiteral("scan_page"))
            << optionalText(firstPage.copyUid);
        // Pages are shown counting from 1: the indexes 0, 1 and 3 become "1;2;4". An unknown page
        // contributes nothing, so the cell may be an empty text.
        QStringList received;
        for (int index : evaluated.receivedIndices)
            received << QString::number(index + 1);
        row << text(firstPage.jos) << text(received.join(QLatin1Char(';')))
            << (m_source.pageCount ? integer(*m_source.pageCount) : ExportCell()) << text(evaluated.completeness)
            << (evaluated.first ? text(evaluated.first->text()) : ExportCell())
            << (evaluated.last ? text(evaluated.last->text()) : ExportCell());
        // Collects one cell per question for the survey table while the results row is filled; it
        // stays empty for templates without linked pages.
        ExportRow surveyValues;
        for (int q = 0; q < m_questions.size(); ++q)
            appendQuestionCells(row, surveyValues, q, evaluated);
        m_results.rows.append(row);
        if (m_linked) {
            if (record.isCopy) {
                // Rows are numbered from 1 in record order, and the size is read before the row is
                // added. Pages without a copy take no number, so the sequence has no gaps.
                surveyValues.prepend(integer(m_surveys.rows.size() + 1));
                m_surveys.rows.append(surveyValues);
                // Also counts copies whose completeness is "unknown" because the template has no
                // page count.
                if (evaluated.completeness != QLatin1String("complete"))
                    ++m_incompleteCopies;
            } else {
                ++m_skippedUnlinked;
            }
        }
        addPageRows(record, uid);
    }

    // Writes the status and the detail cells of a question to the results row and, for linked
    // templates, exactly one cell to the survey row. That single cell must be added on every path,
    // even if empty, or later answers would shift under the wrong question.
    void appendQuestionCells(ExportRow& row, ExportRow& surveyValues, int q, const Evaluated& evaluated) const
    {
        const ExportQuestion& question = m_questions[q];
        const QString& status = evaluated.statuses[q];
        const auto page = evaluated.pageOf[q];
        row << text(status);
        auto markOf = [&](const QString& answerUid) { return page ? markOn(*page, answerUid) : nullptr; };
        if (question.isOpen) {
            const bool tagStatus = status == QLatin1String("tagged") || status == QLatin1String("untagged");
            // Tags are gathered from all marks of the question, so a tag on several answers is
            // still a single 1.
            QSet<QString> carried;
            if (page) {
                for (const ExportMark* mark : marksOf(question, *page)) {
                    for (const ExportTag& tag : mark->tags)
                        carried.insert(tag.uid);
                }
            }
            ExportTagSelection selection;
            for (const auto& [uid, name] : m_tagIndex[q]) {
                // A 0 is written only when the question was fully read; with any other status the
                // cells stay empty, so that absence of data does not look like absence of a tag.
                row << (tagStatus ? integer(carried.contains(uid) ? 1 : 0) : ExportCell());
                if (carried.contains(uid))
                    selection.names << name;
            }
            if (m_linked)
                surveyValues << (status == QLatin1String("tagged") ? ExportCell(selection) : ExportCell());
            return;
        }
        ExportNumericSelection chosen;
        bool missingValue = false;
        for (const ExportAnswer& answer : m_sortedAnswers[q]) {
            const ExportMark* mark = markOf(answer.uid);
            // No mark and an undecided mark both give an empty cell. A clear reading is written
            // even if another answer leaves the question uncertain, so the status column has to be
            // read along with it.
            row << (mark && mark->isMarked ? integer(*mark->isMarked ? 1 : 0) : ExportCell());
            if (mark && mark->isMarked.value_or(false)) {
                if (answer.assignedValue)
                    chosen.values << *answer.assignedValue;
                else
                    missingValue = true;
            }
        }
        if (!m_linked)
            return;
        const bool valued = status == QLatin1String("marked") || status == QLatin1String("multiple_marks");
        // One marked answer valued 2 gives the plain number 2, and two valued 1 and 3 give a
        // selection of both. If one of the two has no value, the cell is empty. An uncertain or
        // incomplete question is empty too, even if some of its answers are marked.
        if (!valued || missingValue || chosen.values.isEmpty())
            surveyValues << ExportCell();
        else if (chosen.values.size() == 1)
            surveyValues << numberCell(chosen.values.first());
        else
            surveyValues << ExportCell(chosen);
    }

    // Lists the pages of a record by page uid, so the order does not depend on the manifest. The
    // record uid in the first cell links each row to the results table.
    void addPageRows(const Record& record, const QString& uid)
    {
        QList<int> sorted = record.pages;
        std::sort(sorted.begin(), sorted.end(), [this](int a, int b) { return m_pages[a].uid < m_pages[b].uid; });
        for (int p : sorted) {
            const ExportScanPage& page = m_pages[p];
            const auto index = m_effective[p];
            // Tells a stored page number from an inferred one, so a reader can judge how far to
            // rely on it.
            const QString source = page.pageIndex ? QStringLiteral("stored")
                                   : index        ? QStringLiteral("inferred_from_answers")
                                                  : QStringLiteral("unknown");
            m_pagesTable.rows.append({text(uid), text(page.uid), optionalText(page.copyUid),
                                      index ? integer(*index + 1) : ExportCell(), text(page.jos),
                                      page.measuredAt ? text(page.measuredAt->text()) : ExportCell(),
                                      integer(page.inSelectedPeriod ? 1 : 0), text(source)});
        }
    }

    // Describes the export itself as key and value rows: template, period and the reading rules
    // for the other tables.
    ResponseExportTable information() const
    {
        auto dateText = [](const std::optional<QDate>& day) {
            // A day is written as its local midnight; an open end of the period gives an empty
            // cell.
            return day ? text(ExportDateTime::localMidnight(*day).text()) : ExportCell();
        };
        ResponseExportTable table{QStringLiteral("Informacje"), {QStringLiteral("key"), QStringLiteral("value")}, {}};
        const QList<std::pair<QString, ExportCell>> rows = {
            {QStringLiteral("schema_version"), text(QStringLiteral("1"))},
            {QStringLiteral("template_uid"), text(m_source.templateUid)},
            {QStringLiteral("template"), text(m_source.title)},
            {QStringLiteral("date_start_inclusive"), dateText(m_start)},
            {QStringLiteral("date_end_exclusive"), dateText(m_endExclusive)},
            {QStringLiteral("date_convention"),
             text(QStringLiteral("Dzień kalendarzowy w Polsce; bez konwersji na UTC."))},
            {QStringLiteral("period_rule"), text(QStringLiteral("B: co najmniej jedna strona w okresie wybiera cały "
                                                                "egzemplarz; A: każda strona osobno."))},
            {QStringLiteral("open_answers"),
             text(QStringLiteral("Brak treści i obrazów odpowiedzi otwartych; wyłącznie istniejące tagi. untagged nie "
                                 "oznacza braku odpowiedzi."))},
            {QStringLiteral("tag_columns"),
             text(QStringLiteral("Wyłącznie tagi występujące w wybranych skanach; identyfikowane przez UID."))},
            {QStringLiteral("missing_values"),
             text(QStringLiteral("Puste komórki nie są zerem. Znaczenie określa kolumna status."))},
            {QStringLiteral("legacy"), text(QStringLiteral("Numer starej strony wnioskujemy tylko gdy jej odpowiedzi "
                                                           "wskazują jedną stronę; stare B bez cId pozostają "
                                                           "niepowiązane."))},
            {QStringLiteral("csv"), text(QStringLiteral("UTF-8 BOM, przecinek, CRLF. Tekst zaczynający się od znaku "
                                                        "formuły otrzymuje apostrof ochronny."))},
            {QStringLiteral("snapshot"),
             text(QStringLiteral("Lista stron i definicje pobrane razem; odpowiedzi i tagi pobierane partiami dla tej "
                                 "listy. Tagi mogą zmienić się podczas eksportu."))},
        };
        for (const auto& [key, value] : rows)
            table.rows.append({text(key), value});
        return table;
    }

    // Makes the compact pair of tables for linked templates: one row per copy with a column per
    // question, and the explanation of those columns. It copies the survey rows and counters, so
    // it has to run after all records have been added.
    QuestionResponseExport questionExport()
    {
        QuestionResponseExport out;
        out.surveys.name = QStringLiteral("Ankiety");
        out.surveys.header << QStringLiteral("nr");
        // Names run on across pages in question order: if page 1 has two questions, the first one
        // on page 2 is P3. The numbers in the definition are not used, and the loop below must
        // name its rows the same way.
        for (int q = 0; q < m_questions.size(); ++q)
            out.surveys.header << QStringLiteral("P%1").arg(q + 1);
        out.surveys.rows = m_surveys.rows;
        out.variables.name = QStringLiteral("Zmienne");
        out.variables.header = kDictionaryHeader;
        ExportRow first(kDictionaryHeader.size());
        first[0] = text(QStringLiteral("nr"));
        first[1] = text(QStringLiteral("Numer porządkowy w tym pliku; nie jest identyfikatorem ankiety."));
        out.variables.rows.append(first);
        for (int q = 0; q < m_questions.size(); ++q) {
            const ExportQuestion& question = m_questions[q];
            const QString name = QStringLiteral("P%1").arg(q + 1);
            auto row = [&](const QString& meaning) {
                ExportRow r(kDictionaryHeader.size());
                r[0] = text(name);
                r[1] = text(meaning);
                r[2] = text(question.uid);
                r[3] = text(question.content);
                r[4] = integer(question.pageIndex + 1);
                return r;
            };
            if (question.isOpen) {
                out.variables.rows.append(row(QStringLiteral("Lista istniejących tagów w formacie JSON, np. "
                                                             "[\"Tak; ale\",\"Nie\"]. Brak transkrypcji pisma.")));
                // Tags have no columns of their own in this export, so these rows repeat the
                // question's name and list the tags that may occur in its cell.
                for (const auto& [uid, tagName] : m_tagIndex[q]) {
                    ExportRow r = row(QStringLiteral("Tag odpowiedzi otwartej"));
                    r[6] = text(tagName);
                    r[8] = text(uid);
                    out.variables.rows.append(r);
                }
                continue;
            }
            out.variables.rows.append(
                row(QStringLiteral("Przypisane wartości wariantów; wielokrotny wybór oddzielony średnikiem. Puste pole "
                                   "nie oznacza zera: brak zaznaczenia, pewnego odczytu, strony lub przypisanej "
                                   "wartości. Jeśli choć jeden wybrany wariant nie ma wartości, całe pole pozostaje "
                                   "puste.")));
            for (const ExportAnswer& answer : m_sortedAnswers[q]) {
                const QString variant = QStringLiteral("Wariant %1").arg(answer.number);
                ExportRow r =
                    row(answer.assignedValue
                            ? variant
                            : variant + QStringLiteral(": brak przypisanej wartości; wybór daje puste pole."));
                r[5] = text(answer.uid);
                r[6] = text(answer.content);
                r[7] = numberCell(answer.assignedValue);
                out.variables.rows.append(r);
                // Counts defined answers of closed questions, chosen or not; choosing one of them
                // leaves the survey cell empty.
                if (!answer.assignedValue)
                    ++out.answersWithoutValue;
            }
        }
        out.skippedUnlinked = m_skippedUnlinked;
        out.incompleteCopies = m_incompleteCopies;
        return out;
    }

    // Assembles the tables in their fixed order. The question export is set for linked templates
    // only and otherwise stays unset.
    ResponseExportDocument finish()
    {
        ResponseExportDocument document;
        document.shortUid = m_source.shortUid;
        document.title = m_source.title;
        document.tables = {m_results, m_dictionary, m_pagesTable, information()};
        if (m_linked)
            document.questionExport = questionExport();
        return document;
    }

    const ResponseExportSource& m_source;
    const QList<ExportScanPage>& m_pages;
    const QList<ExportMark>& m_marks;
    std::optional<QDate> m_start;
    std::optional<QDate> m_endExclusive;
    // Whether pages can be joined into copies; decides if copy uids are allowed and if survey rows
    // are made.
    bool m_linked;

    QList<ExportQuestion> m_questions;          ///< in question order
    QList<QList<ExportAnswer>> m_sortedAnswers; ///< per question, by answer number
    QHash<QString, int> m_answerIndex;          ///< answer uid -> place in definition order
    QList<int> m_questionOfAnswer; ///< per answer in definition order: its question       ///< answer uid -> question
    // Page uid to its place in `m_pages`; the same number indexes `m_marksByPage` and
    // `m_effective`.
    QHash<QString, int> m_pageByUid;
    /// Per page: the mark of each answer (by definition order), -1 for none; empty until the page has a mark.
    std::vector<std::vector<int>> m_marksByPage;
    std::vector<std::map<QString, QString>> m_tagIndex; ///< per question: tag uid -> name, by uid
    QList<std::optional<int>> m_effective;              ///< per page
    QList<Record> m_records;                            ///< by key

    ResponseExportTable m_results;
    ResponseExportTable m_dictionary;
    ResponseExportTable m_pagesTable;
    // Only the rows are collected here; `questionExport` supplies the name and the header.
    ResponseExportTable m_surveys;
    int m_skippedUnlinked = 0;
    int m_incompleteCopies = 0;
};

} // namespace

// The builder lives for this call only, so its references to the arguments stay valid throughout
// the run.
ResponseExportDocument ResponseExportBuilder::build(const ResponseExportSource& source,
                                                    const QList<ExportScanPage>& pages, const QList<ExportMark>& marks,
                                                    std::optional<QDate> start, std::optional<QDate> endExclusive)
{
    return Builder(source, pages, marks, start, endExclusive).run();
}

} // namespace veskar::exports
