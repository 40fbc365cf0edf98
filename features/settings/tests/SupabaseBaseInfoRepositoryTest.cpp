/*
 * Runs the base info repository, and the settings page on top of it, against a locally running
 * backend instead of fakes. The fixture builds one client and hands it to the repository, so
 * signing in on that client is what gives the repository its session. Tests that need an account
 * create a new one first, change data through the repository or the page, then read it back; logos
 * are also read straight from storage. Without a running backend the tests are skipped rather than
 * failed.
 */
#include "LocalbaseFixture.h"
#include "features/settings/infrastructure/SupabaseBaseInfoRepository.h"

#include "core/Utils.h"
#include "features/settings/SettingsErrors.h"

#include "features/settings/SettingsWiring.h"
#include "features/settings/presentation/JosTab.h"
#include "features/settings/presentation/LogoViews.h"
#include "features/settings/presentation/OrganizationTab.h"
#include "features/settings/presentation/SettingPage.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendClient.h>
#include <veskar/backend/BackendProviders.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::settings;
using veskar::async::blockingWait;

namespace {

using Server = testsupport::FixtureServer;

// An empty result makes SetUp skip the test. The path is a macro that the build has to define as a
// string literal, since QStringLiteral accepts nothing else.
std::optional<Server> fixtureServer()
{
    return testsupport::readFixtureServer(QStringLiteral(VESKAR_LOCALBASE_JSON));
}

/// A fresh account: no logo, no units, an empty name. The seeded ones stay as they are.
std::optional<QString> createAccount(const Server& server, const QString& email, const QString& password)
{
    // The result is inverted: no value means success, and a value holds the tool's error output.
    // Even an empty error text counts as a failure, because callers test whether there is a value
    // and not what it says.
    QProcess process;
    process.start(QStringLiteral(VESKAR_LOCALBASE_BIN),
                  {QStringLiteral("create-user"), QStringLiteral("--data"), server.dataDir, email});
    // The password travels over standard input, ended by a newline, and is not part of the
    // argument list. Closing the write channel afterwards gives the tool an end of input, so it
    // cannot wait for more.
    process.write((password + QLatin1Char('\n')).toUtf8());
    process.closeWriteChannel();
    // False from waitForFinished covers both a tool that never started and one still running after
    // 60 seconds; the exit code covers a tool that ran and refused.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError());
    return std::nullopt;
}

// Encodes a one-colour image in memory. The tests compare the returned bytes exactly with what
// storage gives back, so they also prove that an upload is stored unchanged. Each size used here
// is five times as wide as high: 1500 by 300, 500 by 100 and 600 by 120.
QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each test gets its own client and repository, as GoogleTest constructs a new fixture object per
// test. A session opened in one test is therefore not carried by the client of the next.
class SupabaseBaseInfoRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto found = fixtureServer();
        // A skip inside SetUp also keeps the test body from running, so no test can reach the null
        // client and repository.
        if (!found)
            GTEST_SKIP() << "the localbase fixture is not running";
        server = *found;
        client = backend::BackendClient::create({server.url, server.anonKey, false});
        repository = std::make_shared<SupabaseBaseInfoRepository>(client);
    }

    /// Signs in as a new account made for this test.
    void signInFreshAccount()
    {
        // Eight characters of a new UUID keep the addresses of separate tests and runs apart, so
        // checks for an empty name, logo or unit list do not meet data from an earlier run.
        email = QStringLiteral("settings-%1@szpital-t.test").arg(generateUuid().left(8));
        const QString password = QStringLiteral("Settings-test-%1").arg(generateUuid().left(6));
        const auto failure = createAccount(server, email, password);
        // ASSERT macros only return from this helper, not from the test that called it. Callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise they would carry on without a
        // session or a user id.
        ASSERT_FALSE(failure) << failure->toStdString();
        const auto response = blockingWait(client->signInWithPassword(email, password));
        ASSERT_TRUE(response.user);
        userId = response.user->id;
    }

    // Goes around the repository and asks storage directly, with the session of the shared client.
    // A mistake the repository made in both writing and reading would still show up here.
    QByteArray download(const QString& key)
    {
        return blockingWait(client->storage(QStringLiteral("Users")).download(key));
    }

    Server server;
    // Shared with the repository, and in the page test with the container too, so one sign-in
    // serves all of them.
    std::shared_ptr<backend::BackendClient> client;
    std::shared_ptr<SupabaseBaseInfoRepository> repository;
    QString email;
    // Filled by signInFreshAccount only; the logo keys are built from it.
    QString userId;
};

} // namespace

TEST_F(SupabaseBaseInfoRepositoryTest, NameRoundTripsAndAMissingLogoIsNoLogoYet)
{
    ASSERT_NO_FATAL_FAILURE(signInFreshAccount());

    const auto before = blockingWait(repository->getHospitalInfo());
    ASSERT_TRUE(before) << before.error()->technicalMessage().toStdString();
    EXPECT_EQ(before->name, QString());
    EXPECT_TRUE(before->logo.isEmpty());

    // Polish letters, quotes and an ampersand would come back changed if the name were escaped or
    // encoded wrongly on its way to the backend and back.
    const QString name = QStringLiteral("Szpital Łódź \"Zdrowie\" & syn");
    ASSERT_TRUE(blockingWait(repository->updateHospitalName(name)));
    const auto after = blockingWait(repository->getHospitalInfo());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->name, name);

    const auto user = blockingWait(repository->getUser());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, email);
}

TEST_F(SupabaseBaseInfoRepositoryTest, LogoIsCreatedReplacedAndResetUnderBothKeyForms)
{
    ASSERT_NO_FATAL_FAILURE(signInFreshAccount());
    const QString slashKey = SupabaseBaseInfoRepository::logoKey(userId);
    const QString plainKey = userId + QStringLiteral("/hospital_logo.png");
    // The two forms differ only in the leading slash: for user u1 they are "/u1/hospital_logo.png"
    // and "u1/hospital_logo.png". The checks below expect both to reach the same object.
    ASSERT_EQ(slashKey, QLatin1Char('/') + plainKey);

    // "Ustaw domyślne" on an account without a logo creates the object.
    const auto reset = blockingWait(repository->resetLogoToDefault());
    ASSERT_TRUE(reset) << reset.error()->technicalMessage().toStdString();
    EXPECT_FALSE(reset->isEmpty());
    EXPECT_EQ(*reset, download(QStringLiteral("common/hospital_logo_default.png")));
    EXPECT_EQ(download(plainKey), *reset);

    // By now the reset has created an object, so this upload has to replace it. The next test
    // covers the other case, an upload with nothing there before.
    const QByteArray own = png(1500, 300, Qt::darkCyan);
    ASSERT_TRUE(blockingWait(repository->updateHospitalLogo(own)));
    EXPECT_EQ(download(slashKey), own);
    EXPECT_EQ(download(plainKey), own);
    const auto info = blockingWait(repository->getHospitalInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->logo, own);

    ASSERT_TRUE(blockingWait(repository->resetLogoToDefault()));
    // Compared with the bytes of the first reset, which shows that the user's own upload did not
    // alter the shared default image.
    EXPECT_EQ(download(plainKey), *reset);
}

TEST_F(SupabaseBaseInfoRepositoryTest, UploadOnAnAccountWithoutLogoCreatesIt)
{
    ASSERT_NO_FATAL_FAILURE(signInFreshAccount());
    const QByteArray own = png(500, 100, Qt::darkRed);
    const auto result = blockingWait(repository->updateHospitalLogo(own));
    ASSERT_TRUE(result) << result.error()->technicalMessage().toStdString();
    EXPECT_EQ(download(userId + QStringLiteral("/hospital_logo.png")), own);
}

TEST_F(SupabaseBaseInfoRepositoryTest, DuplicateUnitBecomesTheDuplicateError)
{
    ASSERT_NO_FATAL_FAILURE(signInFreshAccount());
    const auto empty = blockingWait(repository->fetchJosList());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    ASSERT_TRUE(blockingWait(repository->addJos(JosEntry{QStringLiteral("Oddział Testowy")})));
    ASSERT_TRUE(blockingWait(repository->addJos(JosEntry{QStringLiteral("Izba Przyjęć")})));
    // Differs from the first unit only in its capital letters, so the refusal shows that names are
    // compared without regard to case. The message must quote the spelling that was refused, not
    // the stored one.
    const auto duplicate = blockingWait(repository->addJos(JosEntry{QStringLiteral("oddział testowy")}));
    ASSERT_FALSE(duplicate);
    const auto* error = dynamic_cast<const DuplicateJosEntryError*>(duplicate.error().get());
    ASSERT_NE(error, nullptr) << duplicate.error()->technicalMessage().toStdString();
    EXPECT_EQ(error->displayMessage(), QStringLiteral("JOS o nazwie \"oddział testowy\" już istnieje"));

    const auto units = blockingWait(repository->fetchJosList());
    ASSERT_TRUE(units);
    // Two entries in the order they were added: the refused third one left no trace.
    EXPECT_EQ(*units, (QList<JosEntry>{{QStringLiteral("Oddział Testowy")}, {QStringLiteral("Izba Przyjęć")}}));
}

TEST_F(SupabaseBaseInfoRepositoryTest, EveryOperationWithoutASessionIsUnauthorised)
{
    // Gives null for an error of another type, so a network or parsing failure does not pass as a
    // missing session.
    auto isUnauthorised = [](const AppErrorPtr& error) { return dynamic_cast<const UnauthorizedError*>(error.get()); };
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->getHospitalInfo()).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->getUser()).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->fetchJosList()).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->addJos(JosEntry{QStringLiteral("X")})).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->updateHospitalName(QStringLiteral("X"))).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->resetLogoToDefault()).error()));
    EXPECT_TRUE(isUnauthorised(blockingWait(repository->updateHospitalLogo(QByteArrayLiteral("x"))).error()));
}

TEST_F(SupabaseBaseInfoRepositoryTest, SettingsPageChangesNameLogoAndUnitsOfASignedInUser)
{
    ASSERT_NO_FATAL_FAILURE(signInFreshAccount());
    di::Container container;
    backend::installBackendClient(container, client);
    SettingsServices services;
    const QByteArray own = png(600, 120, Qt::darkGreen);
    // Stands in for the file dialog, which would otherwise block the test waiting for a person.
    services.pickLogoFile = [own](QWidget*) { return PickedFile{QStringLiteral("logo.png"), own}; };
    SettingPage page(container, services);
    page.resize(1200, 900);
    page.show();

    auto* organisation = qobject_cast<OrganizationTab*>(page.currentTabWidget());
    ASSERT_NE(organisation, nullptr);
    // qWaitFor keeps the event loop running, which the page's pending requests need to finish; a
    // plain sleep would stall them. It gives up after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !organisation->isLoading(); }, 20000));
    EXPECT_FALSE(organisation->logoPreview()->hasImage()); // a fresh account has no logo yet

    organisation->nameField()->setText(QStringLiteral("  Szpital Nowy  "));
    organisation->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !organisation->saveButton()->isEnabled(); }, 20000));
    // The field was filled with two spaces on either side, and the stored name is expected without
    // them.
    EXPECT_EQ(blockingWait(repository->getHospitalInfo())->name, QStringLiteral("Szpital Nowy"));

    organisation->changeLogoButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return organisation->logoPreview()->hasImage(); }, 20000));
    EXPECT_EQ(download(userId + QStringLiteral("/hospital_logo.png")), own);

    page.tabBar()->button(SettingsTab::units)->click();
    auto* units = qobject_cast<JosTab*>(page.currentTabWidget());
    ASSERT_NE(units, nullptr);
    units->headerButton()->click();
    units->form()->nameField()->setText(QStringLiteral("Oddział Kardiologii"));
    units->form()->addButton()->click();
    // The unit list was empty for this new account, so the first shown name can only come from the
    // form just submitted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !units->shownNames().isEmpty(); }, 20000));
    EXPECT_EQ(units->shownNames(), QStringList{QStringLiteral("Oddział Kardiologii")});
}
