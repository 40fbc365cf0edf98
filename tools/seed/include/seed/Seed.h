#pragma once

// The seed library: real data made the way users make it, through the application's own code paths,
// for tests, benchmarks and local runs. Never against the hosted backend: every session refuses a
// server whose config does not say "local": true.
//
// Sub-commands of the veskar-seed program live in src/commands/, one file each, listed in the table of
// src/Commands.cpp; what they share is here.

#include "features/creator/domain/SavedDraft.h"
#include "features/creator/domain/TemplateContent.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace veskar::backend {
class BackendClient;
}
namespace veskar::host {
class ChannelRegistry;
}

namespace veskar::seed {

/// A failure of a seed step; the message is what the program prints (an AppError's technical message).
class SeedError : public std::runtime_error
{
public:
    explicit SeedError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

/// A running veskar-localbase, read from its localbase.json (and the config.json beside it).
struct LocalServer
{
    QUrl url;
    QString anonKey;
    QString dataDir; ///< the folder of localbase.json
};

/// Throws SeedError when the file cannot be read or the server is not marked local.
LocalServer readLocalServer(const QString& localbaseJsonPath);

/// A client signed in with e-mail and password; throws SeedError when the sign-in fails.
std::shared_ptr<backend::BackendClient> signIn(const LocalServer& server, const QString& email,
                                               const QString& password);

/// One line from standard input, without the line break (passwords never go on the command line).
QString readPasswordFromStdin();

/// A draft file as the creator writes it ("linkedPages" allowed). Throws SeedError.
creator::SavedDraft readDraftFile(const QString& path);
/// The content that publishing a draft lays out. Throws SeedError (a numeric answer that is no number).
creator::TemplateContent contentOfDraft(const creator::SavedDraft& draft);

struct PublishedTemplate
{
    QString templateUid;
    QString shortUid;
};

/// Publishes through the creator's real flow: logo, short uid, PDF, checks, upload and
/// insert_template_complete, as the signed-in user. Throws SeedError with the error's technical message.
PublishedTemplate publishTemplate(const std::shared_ptr<backend::BackendClient>& client,
                                  const creator::TemplateContent& content);

/// The host's real platform plugins (the PDF rasteriser among them) in a registry of their own.
/// Needs a QApplication.
std::unique_ptr<host::ChannelRegistry> makePluginRegistry();

} // namespace veskar::seed
