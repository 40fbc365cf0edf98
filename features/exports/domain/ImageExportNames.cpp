/*
 * Turns a crop's categories into a label, cleans the label for use in a file name, and puts the
 * position in front. The three functions share no changing state and are meant to be chained in
 * that order.
 */
#include "features/exports/domain/ImageExportNames.h"

#include <QRegularExpression>

namespace veskar::exports {

namespace {

const QString kUncategorized = QStringLiteral("uncategorized");
constexpr qsizetype kMaxLabel = 50;

} // namespace

QString resolveCategoryName(const QString& cropId, const QSet<QString>& ownIds, const QList<ExportCategory>& categories,
                            const QHash<QString, QSet<QString>>& assignments)
{
    const auto assigned = assignments.constFind(cropId);
    const QSet<QString>& ids = assigned != assignments.cend() ? *assigned : ownIds;
    if (ids.isEmpty())
        return kUncategorized;
    // Walking the category list fixes the name order, as a set has none. Ids without a category
    // are dropped.
    QStringList names;
    for (const ExportCategory& category : categories) {
        if (ids.contains(category.id))
            names << category.name;
    }
    return names.isEmpty() ? kUncategorized : names.join(QLatin1Char('-'));
}

QString sanitizeLabelName(const QString& label)
{
    static const QRegularExpression unsafe(QStringLiteral("[<>:\"/\\\\|?*]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression edges(QStringLiteral("^[.\\s]+|[.\\s]+$"));
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString name = label;
    // Each unsafe character gets its own dash, so "a/b: c" ends as "a-b--c".
    name.replace(unsafe, QStringLiteral("-"));
    name.replace(blanks, QStringLiteral("-"));
    name.remove(edges);
    // Tested after the dots are trimmed, so ".con" is caught and becomes "_con"; "control" does
    // not match.
    if (reserved.match(name).hasMatch())
        name.prepend(QLatin1Char('_'));
    if (name.size() > kMaxLabel) {
        qsizetype cut = kMaxLabel;
        if (name[cut - 1].isHighSurrogate())
            --cut; // a cut pair would be an invalid name
        name.truncate(cut);
    }
    return name.isEmpty() ? kUncategorized : name;
}

QString cropFileName(int position, const QString& label)
{
    // Four digits are a minimum: 12345 stays whole. The label goes in last, so a percent sign in
    // it is not taken for a placeholder.
    return QStringLiteral("%1_%2.png").arg(position, 4, 10, QLatin1Char('0')).arg(label);
}

} // namespace veskar::exports
