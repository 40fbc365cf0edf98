/*
 * Drives a LoginPage through fake services and checks what it shows and what it sends. FakeLogin
 * records the calls and supplies the answers, while a Pending gate holds a coroutine at one exact
 * moment, so loading and success can be examined without timers or an event loop. A test sets the
 * results and gates first, builds the page from services(), fills the form and clicks. The click
 * runs the sign-in up to the first closed gate, and release() carries it on from there within the
 * same call.
 */
#include "app/login/EmailValidator.h"
#include "app/login/LoginPage.h"
#include "app/login/LoginParts.h"

#include "core/AppLogger.h"

#include <veskar/di/AsyncNotifier.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <coroutine>

namespace {

using namespace veskar;
using namespace veskar::app;
using namespace std::chrono_literals;

// A sign-in the test answers when it likes, and a pause the test ends when it likes.
struct Pending
{
    bool released = false;
    // Room for one coroutine per gate: a second one waiting here would overwrite the first handle,
    // which release() could then no longer resume.
    std::coroutine_handle<> waiter;
    struct Wait
    {
        Pending& p;
        // A gate released beforehand does not suspend at all, so the order of release and await
        // does not matter.
        bool await_ready() const noexcept { return p.released; }
        void await_suspend(std::coroutine_handle<> h) noexcept { p.waiter = h; }
        void await_resume() const noexcept {}
    };
    void release()
    {
        released = true;
        // The slot is emptied before resuming, so a second release() finds no handle and cannot
        // resume the same suspension twice.
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

// The lambdas from services() capture this, so the fake has to outlive their use. Each test
// declares it before the page, which makes it the last of the two to be destroyed.
struct FakeLogin
{
    QStringList signIns;
    QList<bool> remembered;
    QList<AppErrorPtr> shownErrors;
    int searches = 0;
    Result<> signInResult;
    Result<> rememberResult;
    // Null lets the sign-in finish within the click. The pause below starts closed, so a
    // successful run stops there until the test releases it.
    Pending* signInGate = nullptr;
    Pending pause;
    std::chrono::milliseconds pauseAskedFor{0};

    LoginServices services()
    {
        LoginServices s;
        s.appName = QStringLiteral("Veskar");
        s.signIn = [this](const QString& email, const QString& password) -> QCoro::Task<Result<>> {
            signIns << email + QLatin1Char('|') + password;
            if (signInGate)
                co_await Pending::Wait{*signInGate};
            co_return signInResult;
        };
        s.setRememberMe = [this](bool value) -> QCoro::Task<Result<>> {
            remembered << value;
            co_return rememberResult;
        };
        s.showError = [this](const AppErrorPtr& error) { shownErrors << error; };
        s.goToSearch = [this] { ++searches; };
        s.sleep = [this](std::chrono::milliseconds duration) -> QCoro::Task<> {
            // Keeps the requested duration for the test to compare and waits on the gate, not on
            // the clock.
            pauseAskedFor = duration;
            co_await Pending::Wait{pause};
        };
        return s;
    }
};

void fill(LoginPage& page, const QString& email, const QString& password)
{
    page.card()->emailField()->input()->setText(email);
    page.card()->passwordField()->input()->setText(password);
}

// click() does nothing on a disabled button, so the "ignored" checks hold whether the page
// disables the button or discards the click.
void tapLogin(LoginPage& page)
{
    page.card()->button()->click();
}

TEST(LoginPageTest, EmailCheckFollowsTheAddressRule)
{
    struct Case
    {
        const char* text;
        std::optional<QString> expected;
    };
    // The address is judged untrimmed: a space at either end or a final newline makes it invalid.
    // The last part passes with four letters in "info" and fails with six in "museum", and a
    // letter outside ASCII is refused before the @.
    const Case cases[] = {
        {"", QStringLiteral("Email jest wymagany")},
        {"anna.nowak@szpital-a.test", std::nullopt},
        {"a_b-c@x.info", std::nullopt},
        {" anna@szpital.pl", QStringLiteral("Wprowadź poprawny email")},
        {"anna@szpital.pl ", QStringLiteral("Wprowadź poprawny email")},
        {"anna@szpital.pl\n", QStringLiteral("Wprowadź poprawny email")},
        {"anna@szpital.museum", QStringLiteral("Wprowadź poprawny email")},
        {"anna@localhost", QStringLiteral("Wprowadź poprawny email")},
        {"żaneta@szpital.pl", QStringLiteral("Wprowadź poprawny email")},
        {"anna@@szpital.pl", QStringLiteral("Wprowadź poprawny email")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validateEmail(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(LoginPageTest, InvalidFormSendsNothingAndEmptyPasswordIsSent)
{
    FakeLogin fake;
    LoginPage page(fake.services());
    EXPECT_EQ(page.card()->emailField()->error(), std::nullopt) << "no check while typing";

    // The first click submits a blank form: the e-mail error appears and signIns stays empty. The
    // second, with a valid address, clears that error and does reach the service, although the
    // password is blank.
    tapLogin(page);
    EXPECT_EQ(page.card()->emailField()->error(), QStringLiteral("Email jest wymagany"));
    EXPECT_TRUE(fake.signIns.isEmpty());

    fill(page, "anna.nowak@szpital-a.test", "");
    tapLogin(page);
    EXPECT_EQ(page.card()->emailField()->error(), std::nullopt);
    EXPECT_EQ(fake.signIns, QStringList{"anna.nowak@szpital-a.test|"});
}

TEST(LoginPageTest, RejectedSignInShowsTheErrorAndKeepsTheForm)
{
    FakeLogin fake;
    fake.signInResult = Err(std::make_shared<UnexpectedError>(QStringLiteral("rejected")));
    LoginPage page(fake.services());
    fill(page, "anna.nowak@szpital-a.test", " hasło z spacjami ");
    tapLogin(page);

    // The outer spaces of the password must arrive as typed, since trimming them would change the
    // secret.
    EXPECT_EQ(fake.signIns, QStringList{"anna.nowak@szpital-a.test| hasło z spacjami "});
    ASSERT_EQ(fake.shownErrors.size(), 1);
    // The remember-me choice is written only after an accepted sign-in, so a rejection leaves this
    // list empty.
    EXPECT_TRUE(fake.remembered.isEmpty());
    EXPECT_FALSE(page.isLoading());
    EXPECT_EQ(page.card()->button()->look(), AnimatedLoginButton::Look::Default);
    EXPECT_EQ(page.card()->passwordField()->text(), " hasło z spacjami ");
    EXPECT_EQ(fake.searches, 0);
}

TEST(LoginPageTest, SuccessStoresTheChoicePausesThenOpensSearch)
{
    FakeLogin fake;
    Pending gate;
    fake.signInGate = &gate;
    LoginPage page(fake.services());
    EXPECT_FALSE(page.card()->rememberMeBox()->isChecked()) << "unticked on every visit";
    fill(page, "anna.nowak@szpital-a.test", "Veskar-test-A1");

    tapLogin(page);
    EXPECT_EQ(page.card()->button()->look(), AnimatedLoginButton::Look::Loading);
    EXPECT_EQ(page.card()->button()->text(), "Logowanie...");
    tapLogin(page); // ignored while loading
    EXPECT_EQ(fake.signIns.size(), 1);

    // The coroutine resumes inside release(), so everything up to the pause has already happened
    // when the next line runs.
    gate.release();
    // An unticked box is stored too, as false, rather than skipped.
    EXPECT_EQ(fake.remembered, QList<bool>{false});
    EXPECT_EQ(page.card()->button()->look(), AnimatedLoginButton::Look::Success);
    EXPECT_EQ(page.card()->button()->text(), "Sukces!");
    EXPECT_EQ(fake.pauseAskedFor, 1500ms);
    tapLogin(page); // ignored during the pause
    EXPECT_EQ(fake.signIns.size(), 1);
    EXPECT_EQ(fake.searches, 0);

    fake.pause.release();
    EXPECT_EQ(fake.searches, 1);
}

TEST(LoginPageTest, FailedRememberMeWriteIsLoggedAndSignInGoesOn)
{
    FakeLogin fake;
    fake.rememberResult = Err(std::make_shared<UnexpectedError>());
    LoginPage page(fake.services());
    page.card()->rememberMeRow()->show();
    QTest::mouseClick(page.card()->rememberMeRow(), Qt::LeftButton); // a tap on the row ticks the box
    EXPECT_TRUE(page.rememberMe());
    EXPECT_TRUE(page.card()->rememberMeBox()->isChecked());
    fill(page, "anna.nowak@szpital-a.test", "x");
    tapLogin(page);

    EXPECT_EQ(fake.remembered, QList<bool>{true});
    // Read before the pause is released, while the warning is still expected to be the newest
    // record in the log.
    const LogRecord last = appLogger().history().last();
    EXPECT_EQ(last.level, LogLevel::Warning);
    EXPECT_TRUE(last.message.startsWith("Failed to persist rememberMe flag: ")) << last.message.toStdString();
    fake.pause.release();
    EXPECT_EQ(fake.searches, 1);
}

TEST(LoginPageTest, PageClosedDuringSignInChangesNothing)
{
    FakeLogin fake;
    Pending gate;
    fake.signInGate = &gate;
    auto page = std::make_unique<LoginPage>(fake.services());
    fill(*page, "anna.nowak@szpital-a.test", "x");
    tapLogin(*page);
    // The page is destroyed while its sign-in is suspended at the gate. The answer that arrives
    // afterwards must neither store the choice nor open the search.
    page.reset();
    gate.release();
    EXPECT_TRUE(fake.remembered.isEmpty());
    EXPECT_EQ(fake.searches, 0);
}

TEST(LoginPageTest, PasswordVisibilityAndLayoutByWidth)
{
    FakeLogin fake;
    LoginPage page(fake.services());
    QPushButton* toggle = page.card()->visibilityToggle();
    EXPECT_EQ(toggle->text(), "Pokaż");
    EXPECT_EQ(page.card()->passwordField()->input()->echoMode(), QLineEdit::Password);
    toggle->click();
    EXPECT_EQ(toggle->text(), "Ukryj");
    EXPECT_EQ(page.card()->passwordField()->input()->echoMode(), QLineEdit::Normal);

    struct Case
    {
        int width;
        bool wide;
    };
    // The wide layout begins at exactly 1050 pixels: 1049 is narrow and 1050 is wide. Ending with
    // 800 after 1280 also checks the way back from wide to narrow.
    for (const Case c : {Case{1049, false}, Case{1050, true}, Case{1280, true}, Case{800, false}}) {
        SCOPED_TRACE(c.width);
        page.resize(c.width, 720);
        // isVisible() is true only when the ancestors are shown as well, so the page has to be
        // shown before the visibility checks.
        page.show();
        EXPECT_EQ(page.isWideLayout(), c.wide);
        EXPECT_EQ(page.findChild<LoginIntro*>()->isVisible(), c.wide);
        bool brandAboveCard = false;
        // The introduction panel may hold a brand of its own, so brands parented to it are left
        // out. The remaining one should be visible only in the narrow layout.
        for (LoginBrand* brand : page.findChildren<LoginBrand*>())
            brandAboveCard |= brand->parentWidget() != page.findChild<LoginIntro*>() && brand->isVisible();
        EXPECT_EQ(brandAboveCard, !c.wide);
    }
}

TEST(LoginPageTest, VersionLabelAppearsOnceKnown)
{
    FakeLogin fake;
    LoginServices services = fake.services();
    auto version = std::make_shared<di::AsyncNotifier<QString>>();
    services.version = version;
    LoginPage page(services);
    EXPECT_EQ(page.versionText(), QString());
    version->setState(di::AsyncValue<QString>::data(QStringLiteral("8.0.5")));
    EXPECT_EQ(page.versionText(), "Wersja 8.0.5");
    // An error after a known version empties the label again instead of leaving the old number on
    // screen.
    version->setState(di::AsyncValue<QString>::error(std::make_exception_ptr(std::runtime_error("unknown"))));
    EXPECT_EQ(page.versionText(), QString());
}

} // namespace
