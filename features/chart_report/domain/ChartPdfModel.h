#pragma once

// The chart report: one page per closed question of a template, each with the chart type and the data
// filter it was fetched for. Values are immutable; every change makes a new value. A document carries
// the identity of the preparation it comes from, so replies fetched for an older document are known.

#include "features/survey_results/domain/ResultsModel.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDebug;

namespace veskar::chartreport {

enum class ChartPdfType { bar, pie, table, pieAndBar };

/// "ChartPdfType.bar" and so on.
QString chartPdfTypeText(ChartPdfType type);
/// The page title of a chart type: "Rozkład zaznaczeń" for bar and so on.
QString chartPdfTypeTitle(ChartPdfType type);

class ChartPdfQuestionFilter
{
public:
    /// Throws std::invalid_argument when `endInclusive` precedes `start`. Without a label, the label is
    /// made from the dates ("Cały okres", "Od 05.03.2024", "Do …", "01.01.2024 – 31.03.2024").
    ChartPdfQuestionFilter(std::optional<QDate> start = std::nullopt, std::optional<QDate> endInclusive = std::nullopt,
                           std::optional<QString> periodLabel = std::nullopt, QList<results::Jos> units = {});

    const std::optional<QDate>& start() const { return m_start; }
    const std::optional<QDate>& endInclusive() const { return m_endInclusive; }
    const QString& periodLabel() const { return m_periodLabel; }
    const QList<results::Jos>& units() const { return m_units; }

    /// None for all units; otherwise the units' short uids in list order.
    std::optional<QStringList> josShortUids() const;
    /// Unit names joined by ", ", or "Wszystkie jednostki organizacyjne" without units.
    QString unitsLabel() const;
    /// Same dates and the same set of unit short uids: the same counts.
    bool hasSameQuery(const ChartPdfQuestionFilter& other) const;

    /// The label the dates alone give.
    static QString labelOf(const std::optional<QDate>& start, const std::optional<QDate>& endInclusive);

    /// Field by field (state holders tell a changed document by it); queries compare with hasSameQuery.
    bool operator==(const ChartPdfQuestionFilter&) const = default;

private:
    std::optional<QDate> m_start;
    std::optional<QDate> m_endInclusive;
    QString m_periodLabel;
    QList<results::Jos> m_units;
};

struct ChartPdfQuestion
{
    QString questionUid;
    int number = 0;                         ///< from 0; pages show number + 1
    QString content;                        ///< with survey markup
    QList<results::AnswerMarkCount> counts; ///< one per answer option, in answer-number order
    ChartPdfType chartType = ChartPdfType::bar;
    ChartPdfQuestionFilter filter;

    ChartPdfQuestion withResults(ChartPdfQuestionFilter newFilter, QList<results::AnswerMarkCount> newCounts) const;
    ChartPdfQuestion withChartType(ChartPdfType type) const;
    QString unitsLabel() const { return filter.unitsLabel(); }
    qint64 totalMarks() const;
    /// Whether any count is below 0 (reports refuse those).
    bool hasNegativeCount() const;

    bool operator==(const ChartPdfQuestion&) const = default;
};

class ChartPdfDocument
{
public:
    /// A new preparation: a new token.
    ChartPdfDocument(QString title, QString shortUid, QString periodLabel, QList<ChartPdfQuestion> questions);

    const QString& title() const { return m_title; }
    const QString& shortUid() const { return m_shortUid; }
    const QString& periodLabel() const { return m_periodLabel; }
    const QList<ChartPdfQuestion>& questions() const { return m_questions; }

    /// Keys that are no index of the document are ignored.
    ChartPdfDocument withChartTypes(const QHash<int, ChartPdfType>& types) const;
    ChartPdfDocument withQuestionTypes(const QSet<int>& indices, ChartPdfType type) const;
    ChartPdfDocument withQuestionType(int index, ChartPdfType type) const;
    /// An index outside the document changes nothing.
    ChartPdfDocument withQuestionResults(int index, ChartPdfQuestionFilter filter,
                                         QList<results::AnswerMarkCount> counts) const;
    /// Both derive from the same preparation.
    bool hasSameQuestionSet(const ChartPdfDocument& other) const { return m_token == other.m_token; }

    /// The same preparation and the same content (state holders tell a changed document by it).
    bool operator==(const ChartPdfDocument&) const = default;

private:
    struct Token
    {
    };
    ChartPdfDocument(const ChartPdfDocument& source, QList<ChartPdfQuestion> questions);

    std::shared_ptr<const Token> m_token;
    QString m_title;
    QString m_shortUid;
    QString m_periodLabel;
    QList<ChartPdfQuestion> m_questions;
};

/// The chart of one question as PNG slices of at most 1024 logical pixels each, top to bottom.
struct RenderedChartPdf
{
    QList<QByteArray> pngSlices;
    bool titleAboveChart = false;

    bool operator==(const RenderedChartPdf&) const = default;
};

QDebug operator<<(QDebug out, ChartPdfType type);

} // namespace veskar::chartreport
