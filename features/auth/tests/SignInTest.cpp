/*
 * Checks sign-in at three levels: the mapping of thrown failures to app errors, a round trip with
 * the local test server, and canned HTTP answers that the repository has to refuse. The mapping
 * needs no server and the canned rows start their own. Failures are compared by error class and
 * mostly by the Polish text as well, so a change of wording breaks these tests.
 */
#include "features/auth/AuthErrors.h"
#include "features/auth/application/AuthUseCases.h"
#include "features/auth/infrastructure/AuthRepositoryImpl.h"

#include "CannedServer.h"
#include "LocalServer.h"

#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendFailures.h>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::auth;
using namespace veskar::backend::testing;

TEST(SignInTest, MapsEachRefusalToItsSignInError)
{
    struct Case
    {
        const char* name;
        std::exception_ptr failure;
        QString kind;
        QString message;
    };
    // The status picks the kind, and its presence the text: 422 appears in the message as a code,
    // while an exception without a status gives the same kind and no number.
    const Case cases[] = {
        {"status 400",
         std::make_exception_ptr(backend::AuthException(QStringLiteral("Invalid login credentials"), 400)),
         QStringLiteral("IncorrectLoginDetails"), QStringLiteral("Błędny email lub hasło.")},
        {"status 401", std::make_exception_ptr(backend::AuthException(QStringLiteral("x"), 401)),
         QStringLiteral("IncorrectLoginDetails"), QStringLiteral("Błędny email lub hasło.")},
        {"status 422", std::make_exception_ptr(backend::AuthException(QStringLiteral("x"), 422)),
         QStringLiteral("UnhandledAuthStatus"), QStringLiteral("Błąd logowania (kod: 422).")},
        {"no status", std::make_exception_ptr(backend::AuthException(QStringLiteral("x"))),
         QStringLiteral("UnhandledAuthStatus"), QStringLiteral("Błąd logowania.")},
        {"socket", std::make_exception_ptr(backend::SocketException(QStringLiteral("refused"))),
         QStringLiteral("NetworkError"), QStringLiteral("Brak połączenia z internetem")},
        {"time-out", std::make_exception_ptr(async::TimeoutException(std::chrono::seconds(15))),
         QStringLiteral("TimeoutError"), QStringLiteral("Operacja trwała zbyt długo")},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("UnexpectedError"),
         QStringLiteral("Coś poszło nie tak")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AppErrorPtr error = mapSignInFailure(c.failure);
        EXPECT_EQ(error->className(), c.kind);
        EXPECT_EQ(error->displayMessage(), c.message);
        // The thrown text, such as "boom" or "refused", must not surface as details.
        EXPECT_FALSE(error->details().has_value());
    }
}

TEST(SignInTest, SignsInAndOutAgainstTheServer)
{
    VESKAR_NEED_SERVER(server);
    auto repository = std::make_shared<AuthRepositoryImpl>(makeClient(*server));
    int changes = 0;
    // Counts by reference, so the checks below see the signals emitted so far.
    QObject::connect(repository.get(), &AuthRepository::sessionChanged, [&] { ++changes; });
    SignInWithEmail signIn(repository);
    SignOut signOut(repository);

    const auto wrong = wait(signIn(QString::fromLatin1(kAccountA.email), QStringLiteral("Veskar-test-A2")));
    ASSERT_FALSE(wrong.isOk());
    // Compares pointers: the shared instance itself is expected, not merely an error of the same
    // class.
    EXPECT_EQ(wrong.error(), IncorrectLoginDetails::shared());
    EXPECT_FALSE(repository->isSignedIn());
    EXPECT_EQ(changes, 0);

    // Goes to the repository directly, to compare the returned user with the account.
    const auto user = wait(repository->signInWithEmail(QString::fromLatin1(kAccountA.email),
                                                       QString::fromLatin1(kAccountA.password)));
    ASSERT_TRUE(user.isOk());
    EXPECT_EQ(user->id, QString::fromLatin1(kAccountA.id));
    EXPECT_TRUE(repository->isSignedIn());
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(wait(signOut()).isOk());
    EXPECT_FALSE(repository->isSignedIn());
    EXPECT_EQ(changes, 2);
}

TEST(SignInTest, RefusesAnswersWithoutAUsableUser)
{
    // A fragment without braces, so a row can close it at once or add a "user" member first.
    const QByteArray session = R"("access_token":"a.b.c","token_type":"bearer","expires_in":3600,"refresh_token":"r")";
    struct Case
    {
        const char* name;
        int status;
        QByteArray body;
        QString kind;
        QString text;
    };
    // The first two rows answer 200 with tokens and are still refused, because the user or its
    // e-mail is missing.
    const Case cases[] = {
        {"no user", 200, "{" + session + "}", QStringLiteral("UnexpectedError"), QStringLiteral("User is null")},
        {"user without e-mail", 200, "{" + session + R"(,"user":{"id":"u1"}})", QStringLiteral("UnexpectedError"),
         QStringLiteral("User email is null")},
        {"status 422", 422, R"({"code":422,"error_code":"weak","msg":"Unprocessable"})",
         QStringLiteral("UnhandledAuthStatus"), QStringLiteral("Błąd logowania (kod: 422).")},
        {"status 401", 401, R"({"msg":"no"})", QStringLiteral("IncorrectLoginDetails"),
         QStringLiteral("Błędny email lub hasło.")},
        {"not JSON", 200, "<html>", QStringLiteral("UnexpectedError"), QStringLiteral("Coś poszło nie tak")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server and client, so no session carries over to the next.
        CannedServer canned(c.status, c.body);
        backend::BackendConfig config;
        config.url = canned.url();
        config.anonKey = QStringLiteral("anon");
        auto client = backend::BackendClient::create(config);
        AuthRepositoryImpl repository(client);
        const auto result = wait(repository.signInWithEmail(QStringLiteral("a@b.test"), QStringLiteral("secret-pw")));
        ASSERT_FALSE(result.isOk());
        EXPECT_EQ(result.error()->className(), c.kind);
        // Details win over the display message: the row without a user is compared by "User is
        // null", and the 422 row, whose error has no details, by its message.
        EXPECT_EQ(result.error()->details().value_or(result.error()->displayMessage()), c.text);
        // The password that was sent must not turn up in the technical message.
        EXPECT_FALSE(result.error()->technicalMessage().contains(QStringLiteral("secret-pw")));
        EXPECT_FALSE(repository.isSignedIn());
    }
}
