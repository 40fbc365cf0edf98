// Printers, rasteriser and page inspector over a scripted plugin channel.
#include "features/printing/PrintingErrors.h"
#include "features/printing/infrastructure/PluginPrintingServices.h"

#include <veskar/async/BlockingWait.h>

#include <gtest/gtest.h>

#include <functional>

using namespace veskar;
using namespace veskar::printing;
using host::Json;
using host::MethodReply;

namespace {

// Answers each call at once with the test's function; remembers the calls.
class ScriptedPlugins : public host::PluginRegistry
{
public:
    // Has to be set before the first invoke, since calling an empty std::function throws.
    std::function<MethodReply(const std::string& method, const Json& arguments)> answer;
    // Holds method names in call order, without channel or arguments.
    std::vector<std::string> calls;

    void registerChannel(const std::string&, std::shared_ptr<host::MethodHandler>) override {}
    bool hasChannel(const std::string&) const override { return true; }
    // The reply callback runs inside this call, before invoke returns. Code under test therefore
    // gets its answer synchronously, and the method is recorded even when the answer is an error.
    void invoke(const std::string&, const std::string& method, Json arguments, host::ReplyCallback reply) override
    {
        calls.push_back(method);
        reply(answer(method, arguments));
    }
};

// A lazy page source that owns its list and callback, because both are passed by value into the
// generator's frame.
QCoro::AsyncGenerator<QByteArray> pages(QList<QByteArray> images, std::function<void(int)> onPage)
{
    for (int i = 0; i < images.size(); ++i) {
        // Runs before the page is handed out, so a cancellation set here is already visible when
        // the consumer receives that page.
        onPage(i);
        co_yield QByteArray(images[i]);
    }
}

} // namespace

TEST(PluginServicesTest, PrintersAreReadWithTheirDefaults)
{
    auto plugins = std::make_shared<ScriptedPlugins>();
    // The first printer has nothing but its url: the name then falls back to the url, it counts as
    // available and it is not the default. The second one sets these fields, which shows that
    // given values win.
    plugins->answer = [](const std::string&, const Json&) {
        return MethodReply::success(Json::array(
            {Json{{"url", "q1"}},
             Json{{"url", "q2"}, {"name", "Biuro"}, {"model", "M"}, {"isDefault", true}, {"isAvailable", false}}}));
    };
    const auto printers = async::blockingWait(OsPrintingRepository(plugins).listPrinters());
    ASSERT_TRUE(printers.isOk());
    ASSERT_EQ(printers->size(), 2);
    EXPECT_EQ(printers->at(0).name, QStringLiteral("q1"));
    EXPECT_TRUE(printers->at(0).isAvailable);
    EXPECT_FALSE(printers->at(0).isDefault);
    EXPECT_EQ(printers->at(1).name, QStringLiteral("Biuro"));
    EXPECT_EQ(printers->at(1).model, QStringLiteral("M"));
    EXPECT_TRUE(printers->at(1).isDefault);
    EXPECT_FALSE(printers->at(1).isAvailable);

    // A refused listing must come back as an error, not as an empty list of printers.
    plugins->answer = [](const std::string&, const Json&) { return MethodReply::error("print-system", "down"); };
    const auto failed = async::blockingWait(OsPrintingRepository(plugins).listPrinters());
    ASSERT_FALSE(failed.isOk());
    EXPECT_EQ(failed.error()->className(), QStringLiteral("PrintSystemError"));
}

// One plugin call is made for one copy. With three copies and the second refused, job 0 is
// submitted and job 1 is not, so two calls were made, one copy is confirmed and the third is never
// sent.
TEST(PluginServicesTest, JobsStopAtTheFirstOneNotHandedOver)
{
    struct Case
    {
        const char* name;
        int copies;
        std::function<MethodReply(int)> job;
        int jobsSent;
        // The zero-based number of the failing job, which equals the number of copies handed over
        // before it. That is why it can be compared with submittedCopies().
        int failedAt; // -1: ok
    };
    const Case cases[] = {
        {"three copies, second refused", 3,
         [](int n) {
             return MethodReply::success(Json{{"submitted", n != 1}});
         },
         2, 1},
        {"plugin error on the first", 2, [](int) { return MethodReply::error("plugin-failure", "boom"); }, 1, 0},
        {"no copies", 0,
         [](int) {
             return MethodReply::success(Json{{"submitted", true}});
         },
         0, -1},
        {"two copies", 2,
         [](int n) {
             return MethodReply::success(Json{{"submitted", true}, {"jobId", n}});
         },
         2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugins = std::make_shared<ScriptedPlugins>();
        int n = 0;
        // n counts the jobs from 0 within one case. The references stay valid because the blocking
        // wait below ends within the same pass of the loop.
        plugins->answer = [&](const std::string& method, const Json& arguments) {
            EXPECT_EQ(method, "printPdf");
            EXPECT_EQ(arguments.at("printer").at("url"), "q1");
            EXPECT_EQ(arguments.at("jobName"), "Document");
            return c.job(n++);
        };
        PrinterInfo printer;
        printer.url = QStringLiteral("q1");
        const auto result = async::blockingWait(OsPrintingRepository(plugins).printDocument(c.copies, "%PDF", printer));
        // Checked before the outcome, so the number of calls also counts for the cases that
        // succeed. Zero copies must succeed without calling the plugin.
        EXPECT_EQ(static_cast<int>(plugins->calls.size()), c.jobsSent);
        if (c.failedAt < 0) {
            EXPECT_TRUE(result.isOk());
            continue;
        }
        ASSERT_FALSE(result.isOk());
        // The count of submitted copies belongs to this error class, so the cast also proves that
        // a plugin error is turned into it.
        const auto* failed = dynamic_cast<const PrintJobFailedError*>(result.error().get());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->submittedCopies(), c.failedAt);
    }
}

// Cancelling is not a failure: the result is ok but empty, and pages already received are dropped.
// A source that yields no page without being cancelled is an error.
TEST(PluginServicesTest, RasterisingGivesEveryPageOrNothingWhenCancelled)
{
    const QList<QByteArray> images{"png-1", "png-2", "png-3"};
    struct Case
    {
        const char* name;
        QList<QByteArray> pages;
        // Zero-based. With 1 the flag is set while the second page is being produced, so the first
        // page was already delivered and still must not appear in the result.
        int cancelAtPage; // -1: never
        QList<QByteArray> expected;
        const char* failure;
    };
    const Case cases[] = {
        {"all pages", images, -1, images, nullptr},
        {"cancelled while the second page comes", images, 1, {}, nullptr},
        {"cancelled before the start", images, 0, {}, nullptr},
        {"no pages", {}, -1, {}, "The PDF contains no preview pages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool cancelled = false;
        const QList<QByteArray> source = c.pages;
        const int cancelAt = c.cancelAtPage;
        PrintingPdfRasterizer rasterizer([&](QByteArray) {
            // The flag stays set once it is raised; without the first operand the next page would
            // clear it again.
            return pages(source, [&](int page) { cancelled = cancelled || page == cancelAt; });
        });
        const auto result = async::blockingWait(rasterizer.rasterize("%PDF", [&] { return cancelled; }));
        if (c.failure) {
            ASSERT_FALSE(result.isOk());
            EXPECT_TRUE(result.error()->technicalMessage().contains(QLatin1String(c.failure)));
            continue;
        }
        ASSERT_TRUE(result.isOk());
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(PluginServicesTest, PagesAreMeasuredInMillimetresAndTheDocumentIsClosed)
{
    auto plugins = std::make_shared<ScriptedPlugins>();
    // Stands in for a document with two pages of equal size. Methods other than open and pageSize,
    // among them close, get an empty success.
    plugins->answer = [](const std::string& method, const Json&) {
        if (method == "open")
            return MethodReply::success(Json{{"id", 7}, {"pageCount", 2}});
        if (method == "pageSize")
            return MethodReply::success(Json{{"width", 595.2756}, {"height", 841.8898}});
        return MethodReply::success();
    };
    PdfRendererPageInspector inspector(PdfRendererPageInspector::pluginSizes(plugins));
    const auto sizes = async::blockingWait(inspector.inspect("%PDF"));
    ASSERT_TRUE(sizes.isOk());
    ASSERT_EQ(sizes->size(), 2);
    EXPECT_NEAR(sizes->at(0).widthMm, 210, 1e-4);
    EXPECT_NEAR(sizes->at(0).heightMm, 297, 1e-4);
    // Closing has to come last, after the page sizes were read.
    EXPECT_EQ(plugins->calls.back(), "close");

    // Without this the last entry would still be the close of the first run, and the final check
    // would pass even if the failing run never closed its document.
    plugins->calls.clear();
    plugins->answer = [](const std::string& method, const Json&) {
        if (method == "open")
            return MethodReply::success(Json{{"id", 8}, {"pageCount", 1}});
        if (method == "pageSize")
            return MethodReply::error("invalid-arguments", "bad page");
        return MethodReply::success();
    };
    const auto failed = async::blockingWait(inspector.inspect("%PDF"));
    ASSERT_FALSE(failed.isOk());
    // The plugin's error code gets no class of its own here, unlike the print-system code of the
    // printer list.
    EXPECT_EQ(failed.error()->className(), QStringLiteral("UnexpectedError"));
    EXPECT_EQ(plugins->calls.back(), "close") << "closed on the failing way out too";
}
