/*
 * Checks the AppError family and how Result carries it: the texts and transience of the generic
 * errors, the naming of a cause, the survival of the dynamic type through raise and clone, and
 * both cases of Result. The expected strings are exact, so a change to a user-facing text needs a
 * change here as well.
 */
#include "core/AppError.h"
#include "core/Result.h"

#include <veskar/io/FileSystemException.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace veskar;

namespace {

// A feature's own error, built the way every feature family is.
class ScanLimitError : public AppError
{
    // The class writes no raise or clone of its own, yet the tests below need both to keep this
    // type.
    VESKAR_APP_ERROR(ScanLimitError)
public:
    explicit ScanLimitError(int limit)
        : m_limit(limit)
    {
    }
    QString displayMessage() const override { return QStringLiteral("Za dużo stron (%1)").arg(m_limit); }
    int limit() const { return m_limit; }

private:
    int m_limit;
};

} // namespace

TEST(AppErrorTest, GenericKindsCarryTheirTexts)
{
    const auto cause = std::make_exception_ptr(std::runtime_error("socket closed"));
    // name labels a failing row; error is the object under test and the rest are its expected
    // answers.
    struct Case
    {
        const char* name;
        AppErrorPtr error;
        QString display;
        std::optional<QString> details;
        bool transient;
        QString technical;
    };
    // technicalMessage is expected as the class name, the details in brackets, then the cause on
    // its own line; absent parts leave no trace. An empty server code counts as no details.
    const Case cases[] = {
        {"network", std::make_shared<NetworkError>(), "Brak połączenia z internetem", std::nullopt, true,
         "NetworkError"},
        {"network with cause", std::make_shared<NetworkError>(cause), "Brak połączenia z internetem", std::nullopt,
         true, "NetworkError\ncause: socket closed"},
        {"timeout", std::make_shared<TimeoutError>(), "Operacja trwała zbyt długo", std::nullopt, true, "TimeoutError"},
        {"unauthorized", UnauthorizedError::shared(), "Sesja wygasła. Zaloguj się ponownie.", std::nullopt, false,
         "UnauthorizedError"},
        {"server", std::make_shared<ServerError>("42501"), "Błąd serwera (42501)", QString("code: 42501"), false,
         "ServerError (code: 42501)"},
        {"server without code", std::make_shared<ServerError>(QString()), "Błąd serwera", std::nullopt, false,
         "ServerError"},
        {"file with path", std::make_shared<FileAccessError>(QString("/tmp/a.png")),
         "Nie udało się odczytać lub zapisać pliku", QString("path: /tmp/a.png"), false,
         "FileAccessError (path: /tmp/a.png)"},
        {"unexpected with message", std::make_shared<UnexpectedError>(QString("logo file selection failed")),
         "Coś poszło nie tak", QString("logo file selection failed"), false,
         "UnexpectedError (logo file selection failed)"},
        {"unexpected bare", std::make_shared<UnexpectedError>(), "Coś poszło nie tak", std::nullopt, false,
         "UnexpectedError"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error->displayMessage(), c.display);
        EXPECT_EQ(c.error->details(), c.details);
        EXPECT_EQ(c.error->isTransient(), c.transient);
        EXPECT_EQ(c.error->technicalMessage(), c.technical);
    }
}

TEST(AppErrorTest, AnAppErrorAsCauseIsNamedByItsClass)
{
    // The nested ServerError appears by class name alone: its code 500 is left out of the text.
    const FileAccessError error(std::nullopt, std::make_exception_ptr(ServerError("500")));
    EXPECT_EQ(error.technicalMessage(), "FileAccessError\ncause: ServerError");
}

TEST(AppErrorTest, RaiseAndCloneKeepTheDynamicType)
{
    const AppErrorPtr error = std::make_shared<ScanLimitError>(62);
    try {
        // Had raise thrown a plain AppError, the handler below would not match and the escaping
        // exception would fail the test.
        error->raise();
        FAIL() << "raise returned";
    } catch (const ScanLimitError& e) {
        EXPECT_EQ(e.limit(), 62);
    }
    const auto copy = std::dynamic_pointer_cast<const ScanLimitError>(error->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->displayMessage(), "Za dużo stron (62)");
}

TEST(AppErrorTest, ResultHoldsEitherCase)
{
    const Result<int> ok = Ok(5);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 5);
    EXPECT_EQ(ok.error(), nullptr);

    // Goes through the constructor for shared pointers to derived errors, without Err.
    const Result<int> err = std::make_shared<NetworkError>();
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error()->className(), "NetworkError");

    const Result<> done;
    EXPECT_TRUE(done.isOk());
    const Result<> failed = Err(UnauthorizedError::shared());
    // Pointers are compared, so shared must give the same object on each call.
    EXPECT_EQ(failed.error(), UnauthorizedError::shared());
}
