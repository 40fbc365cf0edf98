/*
 * Gives the seed commands their shared steps: find a local server, sign in, read a draft and
 * publish it. readLocalServer comes first, because its LocalServer is what signIn needs, and the
 * signed-in client then goes into publishTemplate. A draft travels from readDraftFile through
 * contentOfDraft to publishTemplate, which returns the uid and short uid of the new template. The
 * failures caught or detected here leave as SeedError with a text fit to print.
 */
#include "seed/Seed.h"

#include "SeedSupport.h"

#include "core/AppError.h"
#include "features/creator/application/GenerateTemplateFlow.h"
#include "features/creator/application/TemplateDraftMapper.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"
#include "features/creator/infrastructure/SavedDraftDtos.h"
#include "features/creator/infrastructure/SupabaseCreatorRepositories.h"

#include "ChannelRegistry.h"
#include "plugins/RegisterPlugins.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <iostream>
#include <string>

namespace veskar::seed {

using nlohmann::ordered_json;

namespace {

// An empty file ends in the parse error too, and both messages carry the path, since callers read
// more than one file.
ordered_json readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SeedError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    try {
        return ordered_json::parse(file.readAll().toStdString());
    } catch (const std::exception& e) {
        throw SeedError(QStringLiteral("%1 is no JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

/// The seed publishes from files, not from the drafts folder: no draft uid is passed, so this is never asked.
class NoDrafts : public creator::SavedDraftRepository
{
public:
    // Each method completes at once without touching storage: a draft handed to save is dropped,
    // and fetchAll gives an empty list.
    QCoro::Task<Result<>> save(creator::SavedDraft) override { co_return Result<>(); }
    QCoro::Task<Result<QList<creator::SavedDraft>>> fetchAll() override { co_return QList<creator::SavedDraft>(); }
    QCoro::Task<Result<>> rename(QString, QString) override { co_return Result<>(); }
    QCoro::Task<Result<>> remove(QString) override { co_return Result<>(); }
};

} // namespace

// Both refusals come before the return, so a caller holding a LocalServer has passed them and can
// sign in. With /srv/x/localbase.json, dataDir is /srv/x and the config read is
// /srv/x/config.json.
LocalServer readLocalServer(const QString& localbaseJsonPath)
{
    const auto json = readJsonFile(localbaseJsonPath);
    // textMember turns a missing or non-text member into an empty string, so the check below
    // covers those cases as well.
    LocalServer server{QUrl(textMember(json, "url")), textMember(json, "anon_key"),
                       QFileInfo(localbaseJsonPath).absolutePath()};
    if (!server.url.isValid() || server.url.isEmpty() || server.anonKey.isEmpty())
        throw SeedError(QStringLiteral("%1 names no server (url, anon_key)").arg(localbaseJsonPath));
    // The seed writes data through real accounts: it runs only where the server's own config says local.
    const QString configPath = QDir(server.dataDir).filePath(QStringLiteral("config.json"));
    const auto config = readJsonFile(configPath);
    // contains must stay first, because indexing a const json object with a missing key is
    // undefined. The comparison is typed: the text "true" or the number 1 is refused.
    if (!config.contains("local") || config["local"] != true)
        throw SeedError(QStringLiteral("refusing to seed: %1 does not say \"local\": true").arg(configPath));
    // Names are compared as text, without a lookup, so another alias of this machine is refused.
    // QUrl gives an IPv6 host without its brackets, hence "::1".
    const QString host = server.url.host();
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") && host != QLatin1String("::1"))
        throw SeedError(QStringLiteral("refusing to seed a server that is not on this machine: %1").arg(host));
    return server;
}

std::shared_ptr<backend::BackendClient> signIn(const LocalServer& server, const QString& email, const QString& password)
{
    auto client = backend::BackendClient::create({server.url, server.anonKey, false});
    try {
        const auto response = async::blockingWait(client->signInWithPassword(email, password));
        if (!response.session)
            throw SeedError(QStringLiteral("sign-in of %1 gave no session").arg(email));
    } catch (const SeedError&) {
        // The missing-session error already has its final text and passes unchanged instead of
        // being wrapped as a failed sign-in.
        throw;
    } catch (const std::exception& e) {
        throw SeedError(QStringLiteral("sign-in of %1 failed: %2").arg(email, QString::fromUtf8(e.what())));
    }
    return client;
}

// Takes one line per call, so two calls read two passwords in order. At the end of input the
// result is empty, which the demo command takes as no second account.
QString readPasswordFromStdin()
{
    std::string line;
    std::getline(std::cin, line);
    // getline drops only the line feed; a carriage return from CRLF input would otherwise become
    // part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

creator::SavedDraft readDraftFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SeedError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    try {
        return creator::decodeDraftFile(file.readAll());
    } catch (const std::exception& e) {
        throw SeedError(QStringLiteral("Invalid draft data: %1 (%2)").arg(path, QString::fromUtf8(e.what())));
    }
}

creator::TemplateContent contentOfDraft(const creator::SavedDraft& draft)
{
    try {
        return creator::TemplateDraftMapper::toTemplateContent(*creator::templateDraftOf(draft));
    } catch (const std::exception& e) {
        throw SeedError(QString::fromUtf8(e.what()));
    }
}

// Runs the asynchronous flow to its end before returning, since the listeners write into locals of
// this call.
PublishedTemplate publishTemplate(const std::shared_ptr<backend::BackendClient>& client,
                                  const creator::TemplateContent& content)
{
    creator::GenerateTemplateFlow flow(std::make_shared<creator::SupabaseUserRepository>(client),
                                       std::make_shared<creator::SupabaseTemplateRepository>(client),
                                       std::make_shared<creator::PlenkoPdfPort>(), creator::CreateTemplate{},
                                       std::make_shared<NoDrafts>());
    QEventLoop loop;
    std::optional<Result<QString>> outcome;
    std::exception_ptr failure;
    auto stream = flow.call(content);
    // Only the FinalResult step is kept; the other steps of the flow are passed over.
    stream.listen({[&](const creator::GenerateStep& step) {
                       if (const auto* final = std::get_if<creator::FinalResult>(&step))
                           outcome = final->result;
                   },
                   [&](std::exception_ptr error) { failure = error; }, [&] { loop.quit(); }});
    // A quit() issued before exec() has no effect, so when the stream has already closed with a
    // result, the loop must not be entered.
    if (!stream.isClosed() || !outcome)
        loop.exec();
    // A stream error outranks any result; after it come a flow that gave no result and one whose
    // result is an error.
    if (failure)
        throw SeedError(describeException(failure));
    if (!outcome)
        throw SeedError(QStringLiteral("the publish flow ended without a result"));
    if (!*outcome)
        throw SeedError(outcome->error()->technicalMessage());

    // From here the template exists on the server, so a failed read-back undoes nothing and its
    // message names the uid.
    const QString templateUid = outcome->value();
    try {
        auto query = client->from(QStringLiteral("Template"))
                         .select(QStringLiteral("short_uid"))
                         .eq(QStringLiteral("uid"), templateUid)
                         .single();
        const auto row = async::blockingWait(query.execute());
        return {templateUid, textMember(row, "short_uid")};
    } catch (const std::exception& e) {
        throw SeedError(QStringLiteral("published %1 but could not read it back: %2")
                            .arg(templateUid, QString::fromUtf8(e.what())));
    }
}

// The caller owns the registry and can use it for several imports, as the demo command does.
std::unique_ptr<host::ChannelRegistry> makePluginRegistry()
{
    auto registry = std::make_unique<host::ChannelRegistry>();
    host::registerPlugins(*registry, nullptr);
    return registry;
}

} // namespace veskar::seed
