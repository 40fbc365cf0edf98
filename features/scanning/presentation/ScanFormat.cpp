/*
 * Stateless helpers that turn scan data into Polish display text, pixel rectangles and optional
 * ids. formatAnalysisTime hands longer times to formatSessionDuration, while the two optional
 * getters prefer the scan's own value over the one in its successful reading. Missing or unusable
 * input gives a zero duration or an empty optional.
 */
#include "features/scanning/presentation/ScanFormat.h"

#include <cmath>

namespace veskar::scanning {

QString formatSessionDuration(std::chrono::milliseconds duration)
{
    // Integer division drops the remainder: 3,725,000 ms is 3725 s, so 1 hour and 62 % 60 = 2
    // minutes, shown as "1 godz. 2 min" without the 5 seconds.
    const qint64 totalSeconds = duration.count() / 1000;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds / 60) % 60;
    const qint64 seconds = totalSeconds % 60;
    if (hours > 0)
        return QStringLiteral("%1 godz. %2 min").arg(hours).arg(minutes);
    if (minutes >= 1)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(seconds);
    return QStringLiteral("%1 s").arg(seconds);
}

std::chrono::milliseconds sessionDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                          const QDateTime& now)
{
    if (!start)
        return std::chrono::milliseconds(0);
    const QDateTime finish = end ? *end : now;
    if (finish <= *start)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(start->msecsTo(finish));
}

QString plural(int count, const QString& one, const QString& few, const QString& many)
{
    if (count == 1)
        return one;
    // The last two digits decide the teens: 22 takes `few`, but 12 and 112 take `many`. 21 also
    // takes `many`, since its last digit is below 2.
    const int r10 = count % 10;
    const int r100 = count % 100;
    if (r10 < 2 || r10 > 4 || (r100 >= 12 && r100 <= 14))
        return many;
    return few;
}

QString formatAnalysisTime(std::chrono::milliseconds duration)
{
    if (duration >= std::chrono::seconds(10))
        return formatSessionDuration(duration);
    const double seconds = double(duration.count()) / 1000.0;
    // Rounding to whole tenths first keeps both digits consistent: 3960 ms gives 40 tenths, so
    // "4,0 s".
    const long long tenths = std::llround(seconds * 10.0);
    return QStringLiteral("%1,%2 s").arg(tenths / 10).arg(tenths % 10);
}

QString fileNameOf(const QString& path)
{
    // A missing separator counts as -1, so the larger index is the last separator of either kind.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString formatDate(const QDateTime& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

std::optional<QRectF> answerRect(const MatchedAnswer& answer, double imageWidth, double imageHeight)
{
    double left = answer.box.topLeft.x;
    double top = answer.box.topLeft.y;
    double right = answer.box.bottomRight.x;
    double bottom = answer.box.bottomRight.y;
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom) || left >= right
        || top >= bottom)
        return std::nullopt;
    if (answer.type == AnswerOnScanType::option) {
        // The longer side wins: a 10×20 box becomes 20×20 around the same centre.
        const double side = std::max(right - left, bottom - top);
        const double cx = (left + right) / 2.0;
        const double cy = (top + bottom) / 2.0;
        left = cx - side / 2.0;
        right = cx + side / 2.0;
        top = cy - side / 2.0;
        bottom = cy + side / 2.0;
    }
    // Clamping follows the squaring, because the square can reach past an edge that the original
    // box did not.
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    right = std::min(right, imageWidth);
    bottom = std::min(bottom, imageHeight);
    if (left >= right || top >= bottom)
        return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::optional<QString> copyIdOf(const Scan& scan)
{
    if (scan.copyUid())
        return scan.copyUid()->value();
    if (const auto* success = std::get_if<ScanSuccess>(&scan.status()); success && success->matchedAnswers.copyUid)
        return success->matchedAnswers.copyUid->value();
    return std::nullopt;
}

std::optional<int> pageNumberOf(const Scan& scan)
{
    if (scan.pageNumber())
        return scan.pageNumber();
    if (const auto* success = std::get_if<ScanSuccess>(&scan.status()))
        return success->matchedAnswers.pageNumber;
    return std::nullopt;
}

} // namespace veskar::scanning
