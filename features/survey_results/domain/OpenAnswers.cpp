/*
 * Implements box geometry, the conversion of tags to categories, a crop that is delivered once,
 * and the lookup of an image's labels. Box coordinates that are NaN stay NaN through normalizing
 * and clamping. Label lookups pass through effectiveLabels, where an entry in categoryAssignments
 * replaces the image's own categoryIds, and categoriesIn then maps the ids to categories.
 */
#include "features/survey_results/domain/OpenAnswers.h"

#include "features/survey_results/domain/SeriesColorResolver.h"

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veskar::results {

namespace {

// The upper bound must not be negative, as std::clamp requires ordered limits.
double clampValue(double value, double high)
{
    if (std::isnan(value))
        return value;
    return std::clamp(value, 0.0, high);
}

// A NaN on either side stays NaN, so an unusable box is refused later instead of silently repaired.
double lowOf(double a, double b)
{
    // std::min alone would return a when only b is NaN, so the outcome would depend on argument
    // order.
    return std::isnan(a) || std::isnan(b) ? std::nan("") : std::min(a, b);
}

double highOf(double a, double b)
{
    return std::isnan(a) || std::isnan(b) ? std::nan("") : std::max(a, b);
}

/// Shortest round-trip decimal with at least one fractional digit, whatever the locale.
QString decimal(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, ec == std::errc() ? end - buffer : 0);
    // to_chars writes 12.0 as 12, hence the added digit. Exponent forms such as 1e+30, and NaN or
    // infinity, are left as they are.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// Accepts two opposite corners in either order: (30, 5) and (10, 20) become x 10 to 30 and y 5 to
// 20.
BoundingBox BoundingBox::normalized(double ax, double ay, double bx, double by)
{
    return {lowOf(ax, bx), lowOf(ay, by), highOf(ax, bx), highOf(ay, by)};
}

// Each edge is clamped on its own, so a box wholly outside collapses onto the border: x from 120
// to 150 with w 100 ends as 100 to 100, a width of 0.
BoundingBox BoundingBox::clampTo(int w, int h) const
{
    const double left = clampValue(x1, w);
    const double right = clampValue(x2, w);
    const double top = clampValue(y1, h);
    const double bottom = clampValue(y2, h);
    return {lowOf(left, right), lowOf(top, bottom), highOf(left, right), highOf(top, bottom)};
}

int BoundingBox::width() const
{
    // Rounds the difference, not the edges: 10.4 to 20.6 gives 10, where rounding the edges first
    // would give 11. The coordinates must be finite, since NaN has no int value.
    return static_cast<int>(std::round(x2 - x1));
}

int BoundingBox::height() const
{
    return static_cast<int>(std::round(y2 - y1));
}

QString BoundingBox::text() const
{
    return QStringLiteral("BoundingBox(x1: %1, y1: %2, x2: %3, y2: %4)")
        .arg(decimal(x1), decimal(y1), decimal(x2), decimal(y2));
}

AnswerCategory AnswerCategory::fromTag(const AnswerTag& tag)
{
    return {tag.uid, tag.name, QColor::fromRgba(SeriesColorResolver::resolve(tag.name))};
}

void PendingCrop::complete(QByteArray bytes)
{
    // The first call wins; later bytes are dropped and ready is not emitted again.
    if (m_ready)
        return;
    // Bytes and flag are set before the signal because directly connected slots run inside the
    // emit and may read them at once.
    m_bytes = std::move(bytes);
    m_ready = true;
    emit ready();
}

QSet<QString> OpenQuestionState::effectiveLabels(const QString& imageId) const
{
    // An entry that is present but empty still wins, so an image can show no labels although its
    // categoryIds has some. An unknown id with no entry yields an empty set.
    if (const auto found = categoryAssignments.constFind(imageId); found != categoryAssignments.constEnd())
        return *found;
    const auto image =
        std::find_if(images.cbegin(), images.cend(), [&](const OpenAnswerImage& i) { return i.id == imageId; });
    return image == images.cend() ? QSet<QString>() : image->categoryIds;
}

// Applies the same precedence but spares the search through images when the caller already holds
// the image.
QSet<QString> OpenQuestionState::effectiveLabels(const OpenAnswerImage& image) const
{
    if (const auto found = categoryAssignments.constFind(image.id); found != categoryAssignments.constEnd())
        return *found;
    return image.categoryIds;
}

QList<AnswerCategory> OpenQuestionState::categoriesOf(const QString& imageId) const
{
    return categoriesIn(effectiveLabels(imageId));
}

QList<AnswerCategory> OpenQuestionState::categoriesOf(const OpenAnswerImage& image) const
{
    return categoriesIn(effectiveLabels(image));
}

// Walks categories, not the set, because QSet has no defined order; labels that match no category
// are left out.
QList<AnswerCategory> OpenQuestionState::categoriesIn(const QSet<QString>& labels) const
{
    QList<AnswerCategory> shown;
    for (const AnswerCategory& category : categories) {
        if (labels.contains(category.id))
            shown << category;
    }
    return shown;
}

QDebug operator<<(QDebug out, const BoundingBox& box)
{
    // Restores the caller's spacing and quoting settings when the function returns.
    QDebugStateSaver saver(out);
    out.nospace().noquote() << box.text();
    return out;
}

QDebug operator<<(QDebug out, const OpenAnswerOnScanRef& ref)
{
    QDebugStateSaver saver(out);
    out.nospace().noquote() << "OpenAnswerOnScanRef(questionUid: " << ref.questionUid
                            << ", answerUid: " << ref.answerUid << ", answerOnScanUid: " << ref.answerOnScanUid
                            << ", scanPageUid: " << ref.scanPageUid << ", filePath: " << ref.filePath
                            << ", bbox: " << ref.bbox << ", scannedAt: "
                            << (ref.scannedAt ? ref.scannedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null"))
                            << ", answerTags: " << ref.answerTags.size() << ')';
    return out;
}

} // namespace veskar::results
