#pragma once

// What the seed's own sources share and the library does not offer: waiting on a task with its
// failure as a SeedError, reading a text member of a row, a PDF page as the printer puts it on paper.

#include "seed/Seed.h"

#include <veskar/async/BlockingWait.h>

#include <QByteArray>
#include <QImage>
#include <QString>

#include <nlohmann/json.hpp>

namespace veskar::seed {

template<typename T>
T await(QCoro::Task<T> task)
{
    try {
        return async::blockingWait(std::move(task));
    } catch (const std::exception& e) {
        throw SeedError(QString::fromUtf8(e.what()));
    }
}

/// The member as text, or an empty text when it is missing or no string.
QString textMember(const nlohmann::ordered_json& json, const char* key);

/// Page `pageIndex` at 300 dpi on white, as a printer puts it on paper.
QImage renderAt300Dpi(const QByteArray& pdf, int pageIndex);

QByteArray pngOf(const QImage& image);

} // namespace veskar::seed
