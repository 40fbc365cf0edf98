#pragma once

// The local backend a test fixture started, as its localbase.json describes it.

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace veskar::testsupport {

struct FixtureServer
{
    QUrl url;
    QString anonKey;
    QString database; // the owner's connection string
    QString dataDir;
};

/// None when the file cannot be read (the fixture did not start).
inline std::optional<FixtureServer> readFixtureServer(const QString& localbaseJson)
{
    QFile file(localbaseJson);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    return FixtureServer{QUrl(json.value(QStringLiteral("url")).toString()),
                         json.value(QStringLiteral("anon_key")).toString(),
                         json.value(QStringLiteral("database")).toString(), QFileInfo(file.fileName()).absolutePath()};
}

} // namespace veskar::testsupport
