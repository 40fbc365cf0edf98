/*
 * Helpers under the seed commands: tolerant reading of JSON text, PDF pages as images, and SQL
 * over the database owner's connection. For SQL, ownerConnection opens the connection and
 * runAsOwner executes on it, while the caller keeps it alive.
 */
#include "SeedSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfDocument>

#include <vector>

namespace veskar::seed {

// Numbers are not converted: {"short_uid": 7} gives an empty text. So does json that is no object,
// because find then returns end().
QString textMember(const nlohmann::ordered_json& json, const char* key)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// pageIndex counts from zero, while the error message counts from one.
QImage renderAt300Dpi(const QByteArray& pdf, int pageIndex)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    // Declared after the buffer so that it is destroyed first, as it reads from that device.
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || pageIndex >= document.pageCount())
        throw SeedError(QStringLiteral("the PDF has no page %1").arg(pageIndex + 1));
    const QSizeF points = document.pagePointSize(pageIndex);
    // A PDF point is 1/72 inch: 595 x 842 points become 2479 x 3508 pixels.
    const QSize pixels(qRound(points.width() * 300.0 / 72.0), qRound(points.height() * 300.0 / 72.0));
    QImage page(pixels, QImage::Format_RGB32);
    page.fill(Qt::white); // QtPdf renders on a transparent background
    QPainter painter(&page);
    painter.drawImage(0, 0, document.render(pageIndex, pixels));
    return page;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

OwnerConnection ownerConnection(const LocalServer& server)
{
    QFile file(server.dataDir + QStringLiteral("/localbase.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw SeedError(QStringLiteral("cannot read %1").arg(file.fileName()));
    // Broken JSON yields an empty object, so it ends in the same error as a missing name.
    const QString database = QJsonDocument::fromJson(file.readAll()).object().value("database").toString();
    if (database.isEmpty())
        throw SeedError(QStringLiteral("localbase.json names no database"));
    // libpq hands back an object even for a failed connection; owning it before the status check
    // frees it when the throw leaves.
    OwnerConnection connection(PQconnectdb(database.toUtf8().constData()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw SeedError(QString::fromUtf8(PQerrorMessage(connection.get())));
    return connection;
}

OwnerRows runAsOwner(PGconn* connection, const char* statement, const QStringList& parameters)
{
    // Owns the UTF-8 bytes until the call is over; pointers are taken only once it has stopped
    // growing.
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    for (const QString& p : parameters)
        storage.push_back(p.toUtf8());
    for (const auto& s : storage)
        values.push_back(s.constData());
    OwnerRows result(
        PQexecParams(connection, statement, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), PQclear);
    const auto status = PQresultStatus(result.get());
    // An UPDATE that matches no row also counts as success.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw SeedError(QString::fromUtf8(PQerrorMessage(connection)));
    return result;
}

} // namespace veskar::seed
