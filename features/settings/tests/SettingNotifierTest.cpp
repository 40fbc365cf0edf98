/*
 * Checks the settings state holder against a fake repository and a recorder of notices: what a
 * load fills in, what saves change in the state, and which notices failures leave. A test first
 * sets the fake's data or errors, then builds the notifier and runs processEvents() so that the
 * queued first load completes. Actions are awaited with blockingWait, and a further
 * processEvents() lets a reload they started finish. The test and the notifier share the fake, so
 * an error or gate set after construction still acts on the next call.
 */
#include "features/settings/application/SettingNotifier.h"

#include "features/settings/SettingsErrors.h"
#include "fakes/FakeBaseInfoRepository.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::settings;
using namespace veskar::settings::testing;

namespace {

// Each test gets its own fixture object, so call lists, injected errors and recorded notices never
// carry over from one test to the next.
class SettingNotifierTest : public ::testing::Test
{
protected:
    /// A holder whose first load has run.
    std::unique_ptr<SettingNotifier> loaded()
    {
        auto notifier = std::make_unique<SettingNotifier>(repository, notices.sink());
        QCoreApplication::processEvents();
        // Drops the fetches of the first load, so that a later look at the calls sees only what
        // the tested action did.
        repository->calls.clear();
        return notifier;
    }

    std::shared_ptr<FakeBaseInfoRepository> repository = std::make_shared<FakeBaseInfoRepository>();
    // The notifiers are locals of the test bodies, so they are gone before this recorder, which
    // their sink fills.
    RecordedNotices notices;
};

} // namespace

TEST_F(SettingNotifierTest, FirstLoadStartsByItselfAndAFailedPartLeavesTheOthersLoaded)
{
    repository->units = {JosEntry{QStringLiteral("Izba Przyjęć")}};
    // Only the organisation part fails; the units and the account still answer, and their results
    // must reach the state.
    repository->hospitalError = std::make_shared<ServerError>(QStringLiteral("404"));
    SettingNotifier notifier(repository, notices.sink());
    // The constructor only queues the load. Until the event loop runs, the state equals a default
    // one.
    EXPECT_EQ(notifier.state(), SettingState{});

    QCoreApplication::processEvents();

    EXPECT_FALSE(notifier.state().hospitalInfo);
    EXPECT_EQ(notifier.state().userInfo, repository->user);
    EXPECT_EQ(notifier.state().josState.entries(), repository->units);
    // The whole list is compared, so the one failed part must give exactly one notice.
    EXPECT_EQ(notices.errors, QStringList{QStringLiteral("Błąd serwera (404)")});
}

TEST_F(SettingNotifierTest, SavingTheNameReloadsUnitsAndAccountToo)
{
    auto notifier = loaded();
    async::blockingWait(notifier->updateHospitalName(QStringLiteral("Nowa nazwa")));
    // The save has returned by now, but the reload it started still needs the event loop.
    QCoreApplication::processEvents();

    EXPECT_TRUE(repository->calls.contains(QStringLiteral("fetchJosList")));
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("getUser")));
    EXPECT_EQ(notifier->state().hospitalInfo->name, QStringLiteral("Nowa nazwa"));
}

TEST_F(SettingNotifierTest, LogoConfirmationComesOnlyAfterASuccessfulUpload)
{
    auto notifier = loaded();
    {
        SCOPED_TRACE("failed upload: only the error");
        // Set after loaded(), so the organisation is already in the state and the checks below may
        // dereference hospitalInfo.
        repository->logoError = std::make_shared<NetworkError>();
        EXPECT_FALSE(async::blockingWait(notifier->updateHospitalLogo(QByteArrayLiteral("new"))));
        EXPECT_TRUE(notices.infos.isEmpty());
        EXPECT_EQ(notices.errors, QStringList{QStringLiteral("Brak połączenia z internetem")});
        EXPECT_TRUE(notifier->state().hospitalInfo->logo.isEmpty());
    }
    {
        SCOPED_TRACE("successful upload: confirmation and the logo shown without a reload");
        repository->logoError.reset();
        EXPECT_TRUE(async::blockingWait(notifier->updateHospitalLogo(QByteArrayLiteral("new"))));
        EXPECT_EQ(notices.infos, QStringList{QStringLiteral("Logo zostało zaktualizowane")});
        EXPECT_EQ(notifier->state().hospitalInfo->logo, QByteArrayLiteral("new"));
        // loaded() cleared the calls, so this shows that the new logo came from the uploaded bytes
        // and not from another fetch.
        EXPECT_FALSE(repository->calls.contains(QStringLiteral("getHospitalInfo")));
    }
}

TEST_F(SettingNotifierTest, DefaultLogoIsShownAtOnceOrLoadsTheOrganisationWhenNoneIsShown)
{
    {
        SCOPED_TRACE("organisation shown: bytes replaced locally");
        repository->hospital.logo = QByteArrayLiteral("own");
        auto notifier = loaded();
        async::blockingWait(notifier->setDefaultHospitalLogo());
        EXPECT_EQ(notifier->state().hospitalInfo, (HospitalInfo{QStringLiteral("Szpital"), repository->defaultLogo}));
        // Comparing the whole list also rules out any reload after the reset.
        EXPECT_EQ(repository->calls, QStringList{QStringLiteral("resetLogoToDefault")});
    }
    {
        SCOPED_TRACE("organisation not loaded: the organisation load runs instead");
        repository->hospitalError = std::make_shared<NetworkError>();
        auto notifier = loaded();
        // Cleared only after the first load has failed: the state then has no organisation, and
        // the load that the reset triggers can succeed.
        repository->hospitalError.reset();
        async::blockingWait(notifier->setDefaultHospitalLogo());
        QCoreApplication::processEvents();
        EXPECT_TRUE(repository->calls.contains(QStringLiteral("getHospitalInfo")));
        ASSERT_TRUE(notifier->state().hospitalInfo);
        EXPECT_EQ(notifier->state().hospitalInfo->logo, repository->defaultLogo);
    }
}

TEST_F(SettingNotifierTest, AddingAUnitTrimsItAndADuplicateLeavesTheListAsItWas)
{
    repository->units = {JosEntry{QStringLiteral("Izba Przyjęć")}};
    auto notifier = loaded();

    async::blockingWait(notifier->addJosEntry(QStringLiteral("  Oddział  Chirurgii ")));
    QCoreApplication::processEvents();
    // Only the outer blanks go. The double space inside the name is kept, so "  Oddział  Chirurgii
    // " is sent as "Oddział  Chirurgii".
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("addJos:Oddział  Chirurgii")));
    EXPECT_EQ(notifier->state().josState.entries().size(), 2);

    repository->addError = std::make_shared<DuplicateJosEntryError>(QStringLiteral("Izba Przyjęć"));
    // Forgets the successful add, so that the check for no reload looks at the refused add alone.
    repository->calls.clear();
    async::blockingWait(notifier->addJosEntry(QStringLiteral("Izba Przyjęć")));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.errors, QStringList{QStringLiteral("JOS o nazwie \"Izba Przyjęć\" już istnieje")});
    EXPECT_EQ(notifier->state().josState.entries().size(), 2);
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("fetchJosList")));
}

TEST_F(SettingNotifierTest, AReloadStartedBeforeALogoChangeDoesNotBringTheOldLogoBack)
{
    repository->hospital.logo = QByteArrayLiteral("old");
    auto notifier = loaded();
    ReplyGate gate;
    // While this is set, the fake holds back its answer to an organisation read until the gate is
    // released.
    repository->hospitalGate = &gate;

    // The name save starts a reload, which reads the organisation while it still has the old logo.
    async::blockingWait(notifier->updateHospitalName(QStringLiteral("Nowa nazwa")));
    // Later reads no longer wait, while the read already under way stays held at the gate.
    repository->hospitalGate = nullptr;
    EXPECT_TRUE(async::blockingWait(notifier->updateHospitalLogo(QByteArrayLiteral("new"))));
    EXPECT_EQ(notifier->state().hospitalInfo->logo, QByteArrayLiteral("new"));

    // The held answer, still carrying "old", arrives only now, after the upload. The notifier must
    // not let it overwrite the newer logo.
    gate.release();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state().hospitalInfo->logo, QByteArrayLiteral("new"));
}
