/*
 * Builds the chart report's values: filters, questions and documents, where each change copies the
 * current value, alters the copy and returns it. A filter is checked and labelled as it is
 * constructed, and a document passes changes down to its questions by their index in the list.
 * Documents derived from one another share a token, so results that arrive late can be matched to
 * their preparation. The three ways to change chart types all end in withChartTypes, which holds
 * the one range check for them.
 */
#include "features/chart_report/domain/ChartPdfModel.h"

#include <QDebug>

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace veskar::chartreport {

QString chartPdfTypeText(ChartPdfType type)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a text.
    // Bar leaves the switch and takes the final return, which also answers for a value outside the
    // enum.
    switch (type) {
    case ChartPdfType::pie:
        return QStringLiteral("ChartPdfType.pie");
    case ChartPdfType::table:
        return QStringLiteral("ChartPdfType.table");
    case ChartPdfType::pieAndBar:
        return QStringLiteral("ChartPdfType.pieAndBar");
    case ChartPdfType::bar:
        break;
    }
    return QStringLiteral("ChartPdfType.bar");
}

QString chartPdfTypeTitle(ChartPdfType type)
{
    switch (type) {
    case ChartPdfType::pie:
        return QStringLiteral("Wykres kołowy");
    case ChartPdfType::table:
        return QStringLiteral("Tabela odpowiedzi");
    case ChartPdfType::pieAndBar:
        return QStringLiteral("Wykres kołowy i słupkowy");
    case ChartPdfType::bar:
        break;
    }
    return QStringLiteral("Rozkład zaznaczeń");
}

QDebug operator<<(QDebug out, ChartPdfType type)
{
    // Restores the caller's stream settings on return; otherwise noquote() would also affect
    // whatever is streamed after the type.
    QDebugStateSaver saver(out);
    out.noquote() << chartPdfTypeText(type);
    return out;
}

// ---- filter -----------------------------------------------------------------------------------

namespace {

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

ChartPdfQuestionFilter::ChartPdfQuestionFilter(std::optional<QDate> start, std::optional<QDate> endInclusive,
                                               std::optional<QString> periodLabel, QList<results::Jos> units)
    : m_start(std::move(start))
    , m_endInclusive(std::move(endInclusive))
    , m_units(std::move(units))
{
    // Reads the members because the parameters have already been moved from. Equal dates pass, so
    // 05.03.2024 to 05.03.2024 is a valid one-day period, and a range with an open end is never
    // refused.
    if (m_start && m_endInclusive && *m_endInclusive < *m_start)
        throw std::invalid_argument("The end date must not precede the start date.");
    // Only a missing label is derived from the dates; a label that is given but empty is kept as
    // it is.
    m_periodLabel = periodLabel ? *periodLabel : labelOf(m_start, m_endInclusive);
}

QString ChartPdfQuestionFilter::labelOf(const std::optional<QDate>& start, const std::optional<QDate>& endInclusive)
{
    if (start && endInclusive)
        return dayText(*start) + QStringLiteral(" – ") + dayText(*endInclusive);
    if (start)
        return QStringLiteral("Od ") + dayText(*start);
    if (endInclusive)
        return QStringLiteral("Do ") + dayText(*endInclusive);
    return QStringLiteral("Cały okres");
}

std::optional<QStringList> ChartPdfQuestionFilter::josShortUids() const
{
    // An empty selection means no restriction, so it becomes nullopt. An empty list would be a
    // different answer: a restriction to no unit at all.
    if (m_units.isEmpty())
        return std::nullopt;
    QStringList uids;
    for (const results::Jos& unit : m_units)
        uids << unit.shortUid;
    return uids;
}

QString ChartPdfQuestionFilter::unitsLabel() const
{
    if (m_units.isEmpty())
        return QStringLiteral("Wszystkie jednostki organizacyjne");
    QStringList names;
    for (const results::Jos& unit : m_units)
        names << unit.name;
    return names.join(QStringLiteral(", "));
}

bool ChartPdfQuestionFilter::hasSameQuery(const ChartPdfQuestionFilter& other) const
{
    // Sets make the comparison ignore order and repeats: units A, B match B, A, A. Unit names and
    // the period label take no part, so filters can differ under operator== and still ask for the
    // same data.
    auto uidSet = [](const QList<results::Jos>& units) {
        QSet<QString> set;
        for (const results::Jos& unit : units)
            set.insert(unit.shortUid);
        return set;
    };
    // A missing date equals only another missing date, so an open start differs from every
    // concrete start.
    return m_start == other.m_start && m_endInclusive == other.m_endInclusive
           && uidSet(m_units) == uidSet(other.m_units);
}

// ---- question ---------------------------------------------------------------------------------

ChartPdfQuestion ChartPdfQuestion::withResults(ChartPdfQuestionFilter newFilter,
                                               QList<results::AnswerMarkCount> newCounts) const
{
    ChartPdfQuestion next = *this;
    next.filter = std::move(newFilter);
    next.counts = std::move(newCounts);
    return next;
}

ChartPdfQuestion ChartPdfQuestion::withChartType(ChartPdfType type) const
{
    ChartPdfQuestion next = *this;
    next.chartType = type;
    return next;
}

qint64 ChartPdfQuestion::totalMarks() const
{
    // The qint64 start value makes the whole sum 64-bit. A question without counts gives 0.
    return std::accumulate(counts.begin(), counts.end(), qint64(0),
                           [](qint64 sum, const results::AnswerMarkCount& entry) { return sum + entry.count; });
}

bool ChartPdfQuestion::hasNegativeCount() const
{
    return std::any_of(counts.begin(), counts.end(),
                       [](const results::AnswerMarkCount& entry) { return entry.count < 0; });
}

// ---- document ---------------------------------------------------------------------------------

ChartPdfDocument::ChartPdfDocument(QString title, QString shortUid, QString periodLabel,
                                   QList<ChartPdfQuestion> questions)
    : m_token(std::make_shared<const Token>())
    , m_title(std::move(title))
    , m_shortUid(std::move(shortUid))
    , m_periodLabel(std::move(periodLabel))
    , m_questions(std::move(questions))
{
}

// Takes over the source's token instead of making one, which keeps hasSameQuestionSet true between
// a document and those derived from it. The token is compared by address, so two documents
// prepared separately differ even with identical content.
ChartPdfDocument::ChartPdfDocument(const ChartPdfDocument& source, QList<ChartPdfQuestion> questions)
    : m_token(source.m_token)
    , m_title(source.m_title)
    , m_shortUid(source.m_shortUid)
    , m_periodLabel(source.m_periodLabel)
    , m_questions(std::move(questions))
{
}

ChartPdfDocument ChartPdfDocument::withChartTypes(const QHash<int, ChartPdfType>& types) const
{
    QList<ChartPdfQuestion> questions = m_questions;
    // With three questions, {0: pie, 7: table} changes the first question only. The writes go to a
    // copy of the list, so this document keeps its types.
    for (auto it = types.begin(); it != types.end(); ++it) {
        if (it.key() >= 0 && it.key() < questions.size())
            questions[it.key()] = questions[it.key()].withChartType(it.value());
    }
    return ChartPdfDocument(*this, std::move(questions));
}

ChartPdfDocument ChartPdfDocument::withQuestionTypes(const QSet<int>& indices, ChartPdfType type) const
{
    QHash<int, ChartPdfType> types;
    for (int index : indices)
        types.insert(index, type);
    return withChartTypes(types);
}

ChartPdfDocument ChartPdfDocument::withQuestionType(int index, ChartPdfType type) const
{
    return withQuestionTypes({index}, type);
}

ChartPdfDocument ChartPdfDocument::withQuestionResults(int index, ChartPdfQuestionFilter filter,
                                                       QList<results::AnswerMarkCount> counts) const
{
    QList<ChartPdfQuestion> questions = m_questions;
    // For an index out of range the new filter and counts are dropped, and the result still
    // carries the same token and questions.
    if (index >= 0 && index < questions.size())
        questions[index] = questions[index].withResults(std::move(filter), std::move(counts));
    return ChartPdfDocument(*this, std::move(questions));
}

} // namespace veskar::chartreport
