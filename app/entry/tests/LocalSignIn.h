#pragma once

// What the program's flow tests share: a clean preferences folder and the backend client of the
// localbase fixture in the container, and signing in through the login page as a user would.

#include "app/login/LoginPage.h"
#include "app/login/LoginParts.h"
#include "features/auth/AuthWiring.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>
#include <veskar/prefs/PreferencesStore.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace veskar::app::flowtest {

// A fatal failure when the fixture does not run: call it from SetUp, the test body is then skipped.
inline void installLocalBackend(di::Container& container)
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(prefs::PreferencesStore::defaultFolder()).removeRecursively();

    QFile file(QStringLiteral(VESKAR_LOCALBASE_JSON));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the localbase fixture is not running";
    const auto info = nlohmann::json::parse(file.readAll().toStdString());
    backend::BackendConfig config;
    config.url = QUrl(QString::fromStdString(info.at("url").get<std::string>()));
    config.anonKey = QString::fromStdString(info.at("anon_key").get<std::string>());
    auto client = backend::BackendClient::create(config, auth::makeSessionStorage());
    async::blockingWait(client->initialize());
    backend::installBackendClient(container, client);
}

// Types the credentials into the login page and presses its button (the page must be showing).
inline void signInThroughLoginPage(LoginPage* page, const QString& email, const QString& password)
{
    ASSERT_NE(page, nullptr);
    page->card()->emailField()->input()->setText(email);
    page->card()->passwordField()->input()->setText(password);
    page->card()->button()->click();
}

} // namespace veskar::app::flowtest
