#pragma once

// What the seed's own sources share and the library does not offer: waiting on a task with its
// failure as a SeedError, reading a text member of a row, a PDF page as the printer puts it on paper,
// statements over the server owner's connection.

#include "seed/Seed.h"

#include <veskar/async/BlockingWait.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <libpq-fe.h>

#include <memory>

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

using OwnerConnection = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using OwnerRows = std::unique_ptr<PGresult, void (*)(PGresult*)>;

/// The database owner's connection named in the server's localbase.json: for what no user may do
/// (switching a template off) and for bulk rows.
OwnerConnection ownerConnection(const LocalServer& server);

/// One statement with text parameters; a failure is a SeedError with the server's message.
OwnerRows runAsOwner(PGconn* connection, const char* statement, const QStringList& parameters = {});

} // namespace veskar::seed
