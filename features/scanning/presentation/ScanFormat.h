#pragma once

// Texts and geometry the scanning views share: durations, Polish count words, file names, boxes.

#include "features/scanning/domain/Scan.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>

namespace veskar::scanning {

/// "59 s", "1 min 1 s", "3 godz. 5 min".
QString formatSessionDuration(std::chrono::milliseconds duration);
/// End (or `now` while there is none) minus start; zero without a start or when the end is not later.
std::chrono::milliseconds sessionDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                                          const QDateTime& now);
/// The Polish count word: `one` for 1, `few` for 2-4 (not 12-14), `many` otherwise.
QString plural(int count, const QString& one, const QString& few, const QString& many);
/// Below 10 s "3,2 s", else as formatSessionDuration.
QString formatAnalysisTime(std::chrono::milliseconds duration);
/// The part after the last "/" or "\"; the whole path without either.
QString fileNameOf(const QString& path);
/// "dd.MM.yyyy".
QString formatDate(const QDateTime& date);
/// The box of an answer in image pixels: options as squares around their centre, cut at the image;
/// none for a non-finite, empty or wholly outside box.
std::optional<QRectF> answerRect(const MatchedAnswer& answer, double imageWidth, double imageHeight);
/// The copy id of a scan or its reading; the page number likewise.
std::optional<QString> copyIdOf(const Scan& scan);
std::optional<int> pageNumberOf(const Scan& scan);

} // namespace veskar::scanning
