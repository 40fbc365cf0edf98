/*
 * Exercises the settings tabs one by one as shown widgets. The fixture supplies a notifier over
 * the fake repository and services whose notices, file choice and navigation are scripted or
 * recorded. A test sets up the fake, shows a tab, clicks or types, runs the event loop so that
 * work started by the tab can finish, and then reads the widgets, the fake's calls and the
 * notices. The updates tab works without the repository: a fake updater pushes states into it, and
 * a table gives the texts and buttons expected for them.
 */
#include "features/settings/application/SettingNotifier.h"
#include "features/settings/application/UpdaterView.h"
#include "features/settings/presentation/AccountTab.h"
#include "features/settings/presentation/JosTab.h"
#include "features/settings/presentation/LogoViews.h"
#include "features/settings/presentation/OrganizationTab.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "features/settings/presentation/UpdatesTab.h"

#include "di/DevMode.h"
#include "fakes/FakeBaseInfoRepository.h"
#include "shared/theme/Labels.h"

#include <QApplication>
#include <QBuffer>
#include <QPointer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::settings;
using namespace veskar::settings::testing;

namespace {

// Encodes an actual picture, because the previews and the full-screen view have to decode the
// bytes.
QByteArray realPng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so they are filled before encoding.
    image.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class SettingsTabsTest : public ::testing::Test
{
protected:
    // Runs the event loop once, so that a tab built on the result finds loaded data from the
    // start.
    std::shared_ptr<SettingNotifier> loadedNotifier()
    {
        auto notifier = std::make_shared<SettingNotifier>(repository, notices.sink());
        QCoreApplication::processEvents();
        return notifier;
    }
    // The lambdas read and write the fixture's members when they are called, so a test can change
    // the picked file between two uploads of the same tab.
    SettingsServices services()
    {
        SettingsServices s;
        s.notices = notices.sink();
        s.pickLogoFile = [this](QWidget*) { return picked; };
        s.goNamed = [this](QWidget*, const QString& route) { routes << route; };
        return s;
    }

    std::shared_ptr<FakeBaseInfoRepository> repository = std::make_shared<FakeBaseInfoRepository>();
    RecordedNotices notices;
    // Empty stands for a file choice that ended without a file.
    std::optional<PickedFile> picked;
    QStringList routes;
};

} // namespace

TEST_F(SettingsTabsTest, OrganisationWithoutLogoShowsThePanelAndCanGetTheDefault)
{
    repository->hospital = HospitalInfo{QStringLiteral("Szpital C"), QByteArray()};
    repository->defaultLogo = realPng(150, 30);
    // Built without loadedNotifier(), because the tab must first be seen before the load has run.
    auto notifier = std::make_shared<SettingNotifier>(repository, notices.sink());
    OrganizationTab tab(notifier, services());
    tab.show();
    EXPECT_TRUE(tab.isLoading());

    QCoreApplication::processEvents();
    ASSERT_FALSE(tab.isLoading());
    EXPECT_FALSE(tab.logoPreview()->hasImage());
    // isHidden() reports whether this widget itself was hidden, whatever the state of its parents.
    EXPECT_FALSE(tab.logoPreview()->emptyLabel()->isHidden());
    EXPECT_TRUE(tab.defaultLogoButton()->isEnabled());

    QTest::mouseClick(tab.defaultLogoButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The preview can show an image only because defaultLogo was set to a real PNG above.
    EXPECT_TRUE(tab.logoPreview()->hasImage());
    EXPECT_TRUE(notices.errors.isEmpty());
}

TEST_F(SettingsTabsTest, SaveIsEnabledOnlyForANewNonBlankName)
{
    repository->hospital.name = QStringLiteral("Szpital A");
    OrganizationTab tab(loadedNotifier(), services());
    tab.show();
    ASSERT_EQ(tab.nameField()->text(), QStringLiteral("Szpital A"));

    struct Case
    {
        const char* text;
        bool enabled;
    };
    // The text is trimmed before it is compared: "  Szpital A  " equals the saved name and "   "
    // becomes empty, so neither can be saved. The order matters, because the last row stays in the
    // field for the click below.
    const Case cases[] = {
        {"Szpital A", false}, {"   ", false},      {"  Szpital A  ", false},
        {"", false},          {"Szpital B", true}, {" Szpital B ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tab.nameField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(tab.saveButton()->isEnabled(), c.enabled);
    }

    // The field still holds " Szpital B " from the last case, and the save sends it trimmed.
    QTest::mouseClick(tab.saveButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("updateHospitalName:Szpital B")));
    EXPECT_EQ(tab.nameField()->text(), QStringLiteral("Szpital B"));
    // The field now matches the saved name again, so there is nothing left to save.
    EXPECT_FALSE(tab.saveButton()->isEnabled());
}

TEST_F(SettingsTabsTest, LogoUploadChecksTheFileAndConfirmsOnlyAfterSuccess)
{
    OrganizationTab tab(loadedNotifier(), services());
    tab.show();
    const QByteArray png = realPng(1500, 300);

    // The bytes are a good PNG, so the file name alone causes the warning, and nothing is sent.
    picked = PickedFile{QStringLiteral("logo.jpg"), png};
    tab.uploadLogo();
    EXPECT_EQ(notices.warnings, QStringList{QStringLiteral("Wybierz plik w formacie PNG")});
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("updateHospitalLogo")));

    picked.reset();
    tab.uploadLogo();
    // Still the one warning from before: choosing no file is not reported.
    EXPECT_EQ(notices.warnings.size(), 1);

    repository->logoError = std::make_shared<NetworkError>();
    // The capital extension passes the check, so this upload reaches the repository and fails
    // there.
    picked = PickedFile{QStringLiteral("LOGO.PNG"), png};
    tab.uploadLogo();
    QCoreApplication::processEvents();
    EXPECT_TRUE(notices.infos.isEmpty());
    EXPECT_EQ(notices.errors.size(), 1);

    repository->logoError.reset();
    // The same picked file is sent again, now without the injected error.
    tab.uploadLogo();
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.infos, QStringList{QStringLiteral("Logo zostało zaktualizowane")});
    // The chosen bytes are uploaded as they are, without being scaled or encoded again.
    EXPECT_EQ(repository->uploaded, png);
    EXPECT_TRUE(tab.logoPreview()->hasImage());
}

TEST_F(SettingsTabsTest, PreviewOpensTheFullScreenViewOnlyWithALogoAndATapClosesIt)
{
    OrganizationTab tab(loadedNotifier(), services());
    tab.show();
    QTest::mouseClick(tab.logoPreview(), Qt::LeftButton);
    EXPECT_EQ(tab.findChild<FullScreenLogoDialog*>(), nullptr); // no logo yet

    // Resetting to this default is how the tab gets a logo that it can decode and open.
    repository->defaultLogo = realPng(300, 60);
    tab.defaultLogoButton()->click();
    QCoreApplication::processEvents();
    QTest::mouseClick(tab.logoPreview(), Qt::LeftButton);
    // QPointer turns null when the dialog is deleted, so its end can be checked without touching
    // freed memory.
    QPointer<FullScreenLogoDialog> dialog = tab.findChild<FullScreenLogoDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_NE(dialog->zoomView(), nullptr);
    // The view is a scroll area, whose viewport is the widget that receives mouse clicks.
    QTest::mouseClick(dialog->zoomView()->viewport(), Qt::LeftButton);
    // processEvents() does not carry out deferred deletions, so they are sent explicitly before
    // checking that the dialog is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST_F(SettingsTabsTest, LogoViewZoomStaysBetweenHalfAndFourTimes)
{
    FullScreenLogoDialog dialog(realPng(100, 20));
    ASSERT_NE(dialog.zoomView(), nullptr);
    // Out-of-range values are clamped, not refused: 10 becomes 4 and 0.1 becomes 0.5. Both limits
    // are exact in binary, so they can be compared directly.
    dialog.zoomView()->setZoom(10);
    EXPECT_EQ(dialog.zoomView()->zoom(), 4.0);
    dialog.zoomView()->setZoom(0.1);
    EXPECT_EQ(dialog.zoomView()->zoom(), 0.5);

    FullScreenLogoDialog broken(QByteArrayLiteral("not an image"));
    // Bytes that cannot be decoded give a dialog with a label and no zoom view, so zoomView() has
    // to be checked for null before use.
    EXPECT_EQ(broken.zoomView(), nullptr);
    EXPECT_FALSE(broken.findChildren<QLabel*>().isEmpty());
}

TEST_F(SettingsTabsTest, UnitFormSendsTheTrimmedNameAndEmptyStateFollowsTheForm)
{
    JosTab tab(loadedNotifier());
    tab.show();
    tab.activateWindow();
    // focusWidget() is null while no window of the application is active, so the focus check below
    // depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    EXPECT_FALSE(tab.emptyState()->isHidden());
    EXPECT_TRUE(tab.listBox()->isHidden());

    QTest::mouseClick(tab.headerButton(), Qt::LeftButton);
    ASSERT_TRUE(tab.form());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), tab.form()->nameField());
    EXPECT_EQ(tab.headerButton()->text(), QStringLiteral("Anuluj"));
    EXPECT_TRUE(tab.emptyState()->isHidden());
    // An open form counts as content: the list box appears and the empty state hides although
    // there are still no units.
    EXPECT_FALSE(tab.listBox()->isHidden());

    tab.form()->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(tab.form()->addButton()->isEnabled());
    // Return must not get round the disabled add button, so with a blank name the form stays open.
    QTest::keyClick(tab.form()->nameField(), Qt::Key_Return);
    EXPECT_TRUE(tab.isFormOpen());

    QTest::mouseClick(tab.form()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.isFormOpen());
    // Closing the form without adding brings the empty state back, as the list still has no units.
    EXPECT_FALSE(tab.emptyState()->isHidden());

    QTest::mouseClick(tab.headerButton(), Qt::LeftButton);
    tab.form()->nameField()->setText(QStringLiteral("  Oddział  Pediatrii "));
    QTest::keyClick(tab.form()->nameField(), Qt::Key_Return);
    // The form closes on Return at once; the add and the update of the list need the event loop
    // run below.
    EXPECT_FALSE(tab.isFormOpen());
    QCoreApplication::processEvents();
    EXPECT_TRUE(repository->calls.contains(QStringLiteral("addJos:Oddział  Pediatrii")));
    // The outer blanks are gone, but the double space inside the name is shown as typed.
    EXPECT_EQ(tab.shownNames(), QStringList{QStringLiteral("Oddział  Pediatrii")});
    EXPECT_TRUE(tab.emptyState()->isHidden());
}

TEST_F(SettingsTabsTest, UnitNamesShowAsTypedEvenWhenTheyLookLikeMarkup)
{
    const QString name = QStringLiteral("<b>Izba</b> <i>Przyjęć</i>");
    repository->units = {JosEntry{name}};
    JosTab tab(loadedNotifier());
    tab.resize(900, 400);
    tab.show();
    QCoreApplication::processEvents();
    const auto labels = tab.findChildren<theme::ElidedLabel*>(QStringLiteral("josName"));
    // Guards the first() calls below and shows that one unit gives one label.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), name);
    // Read as rich text, the tags would vanish and the name would show in other type.
    EXPECT_GE(labels.first()->sizeHint().width(), labels.first()->fontMetrics().horizontalAdvance(name));
}

TEST_F(SettingsTabsTest, AccountShowsInitialsAndSignsOut)
{
    repository->user = UserInfo{QStringLiteral("office.manager@szpital-a.test")};
    auto s = services();
    Result<> outcome = Ok();
    // Returns whatever outcome holds when the task runs, so one tab can see a failure first and a
    // success later. The coroutine reaches outcome through the lambda's captures, so the stored
    // lambda must stay alive until the task has finished.
    s.signOut = [&outcome]() -> QCoro::Task<Result<>> { co_return outcome; };
    AccountTab tab(loadedNotifier(), s);
    tab.show();
    EXPECT_EQ(tab.avatar()->text(), QStringLiteral("OM"));

    outcome = Err(std::make_shared<NetworkError>());
    QTest::mouseClick(tab.signOutButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // A failed sign-out must leave the user on the page: only the error notice appears, with no
    // change of route.
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_EQ(notices.errors, QStringList{QStringLiteral("Brak połączenia z internetem")});

    outcome = Ok();
    QTest::mouseClick(tab.signOutButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(routes, QStringList{QStringLiteral("login")});
}

namespace {

// Lets a test dictate the updater's state and count the button actions. The actions change no
// state themselves, so after a click the tab stays in the status that was set.
class FakeUpdater : public UpdaterView
{
public:
    updater::UpdateState current;
    int checks = 0, restarts = 0;
    void set(updater::UpdateState next)
    {
        // Stored before the signal goes out, because a listener that reads state() while handling
        // it must get the new value.
        current = std::move(next);
        emit changed();
    }
    updater::UpdateState state() const override { return current; }
    void checkForUpdates() override { ++checks; }
    void restartNow() override { ++restarts; }
};

// Builds a state from just the fields a case needs; the defaults stand for no version, no
// progress, never checked and no error.
updater::UpdateState snap(updater::UpdateStatus status, std::optional<QString> version = std::nullopt, int progress = 0,
                          std::optional<QDateTime> checked = std::nullopt, AppErrorPtr error = nullptr)
{
    updater::UpdateState s;
    s.status = status;
    s.targetVersion = std::move(version);
    s.downloadProgress = progress;
    s.lastCheckedAt = std::move(checked);
    s.error = std::move(error);
    return s;
}

// Its message differs from the tab's general failure text, so the table can tell which of the two
// is shown.
class TestUpdateError : public AppError
{
    VESKAR_APP_ERROR(TestUpdateError)
public:
    QString displayMessage() const override { return QStringLiteral("Nie udało się pobrać aktualizacji"); }
};

} // namespace

TEST(UpdatesTabTest, RowAndButtonsFollowTheUpdaterStatus)
{
    using S = updater::UpdateStatus;
    auto updater = std::make_shared<FakeUpdater>();
    auto version = std::make_shared<di::AsyncNotifier<QString>>();
    UpdatesTab tab(version, updater, std::make_shared<DevMode>(), SettingsServices{}.withDefaults());
    tab.show();
    // The version has no value yet, so a placeholder is shown until setState() delivers one.
    EXPECT_EQ(tab.versionLabel()->text(), QStringLiteral("…"));
    version->setState(di::AsyncValue<QString>::data(QStringLiteral("8.0.5")));
    EXPECT_EQ(tab.versionLabel()->text(), QStringLiteral("8.0.5"));

    // A one-digit day, month, hour and minute, so that the expected "07.03.2026, 09:05" also
    // checks the padding with zeros.
    const QDateTime checked(QDate(2026, 3, 7), QTime(9, 5));
    struct Case
    {
        const char* name;
        updater::UpdateState state;
        QString text;
        bool check, restart, bar;
    };
    // A check can be started when idle, up to date or failed, a restart only when one is pending,
    // and the bar shows only while downloading, so it is hidden at 100 % once the restart is due.
    // The two failed rows differ in the error: with one, its message is shown; without one, the
    // general text.
    const Case cases[] = {
        {"idle, never checked", snap(S::idle), "Oczekiwanie na automatyczne sprawdzenie", true, false, false},
        {"checking", snap(S::checking), "Sprawdzanie dostępności aktualizacji...", false, false, false},
        {"downloading", snap(S::downloading, QStringLiteral("8.1.0"), 42), "Pobieranie wersji 8.1.0 — 42%", false,
         false, true},
        {"restart pending", snap(S::restartPending, QStringLiteral("8.1.0"), 100),
         "Aktualizacja 8.1.0 gotowa — wymagane ponowne uruchomienie", false, true, false},
        {"up to date", snap(S::upToDate, std::nullopt, 0, checked), "Aplikacja jest aktualna", true, false, false},
        {"failed download", snap(S::failed, std::nullopt, 0, checked, std::make_shared<TestUpdateError>()),
         "Nie udało się pobrać aktualizacji", true, false, false},
        {"failed without error", snap(S::failed), "Nie udało się sprawdzić aktualizacji", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The labels and buttons are read straight after this call, so the tab has to update while
        // the signal is being handled.
        updater->set(c.state);
        EXPECT_EQ(tab.statusLabel()->text(), c.text);
        EXPECT_EQ(tab.checkButton()->isEnabled(), c.check);
        EXPECT_EQ(tab.restartButton()->isEnabled(), c.restart);
        EXPECT_EQ(!tab.progressBar()->isHidden(), c.bar);
        EXPECT_EQ(tab.lastCheckedLabel()->text(), c.state.lastCheckedAt
                                                      ? QStringLiteral("Ostatnie sprawdzenie: 07.03.2026, 09:05")
                                                      : QStringLiteral("Ostatnie sprawdzenie: jeszcze nie sprawdzono"));
    }
    // The table ended in a failed state, so the download is set again before its bar is read.
    updater->set(snap(S::downloading, QStringLiteral("8.1.0"), 42));
    EXPECT_EQ(tab.progressBar()->value(), 42);

    // Disabled buttons ignore clicks, so the status that enables the button has to be set before
    // the click, here and for the check below.
    updater->set(snap(S::restartPending, QStringLiteral("8.1.0"), 100));
    QTest::mouseClick(tab.restartButton(), Qt::LeftButton);
    EXPECT_EQ(updater->restarts, 1);
    updater->set(snap(S::upToDate));
    QTest::mouseClick(tab.checkButton(), Qt::LeftButton);
    EXPECT_EQ(updater->checks, 1);
}
