// The helper program on SANE's `test` backend: no hardware, a private SANE configuration per case.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

/// A SANE configuration naming only the test backend, with `settings` as test.conf lines.
struct TestBackend
{
    // Both folders are deleted with the struct, so page images must be loaded while the backend
    // object is still alive.
    QTemporaryDir config;
    QTemporaryDir pages;

    // The extra settings go after the common ones in test.conf, so each one needs its own line
    // end.
    explicit TestBackend(const QString& settings = {})
    {
        // With only this backend named, SANE does not look for real scanners on the machine that
        // runs the tests.
        write("dll.conf", "test\n");
        // 297 mm: the default of 200 mm would cut an A4 page.
        write("test.conf", "number_of_devices 2\ngeometry_max 300.0\ntest-picture \"Grid\"\n" + settings);
    }

    // Opening with WriteOnly truncates an existing file, so a later call replaces what the
    // constructor wrote. The device list test relies on this to empty dll.conf.
    void write(const QString& name, const QString& text)
    {
        QFile file(config.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

    // Runs the helper once and parses its standard output. Output that is not JSON gives a
    // discarded value instead of an exception; contains() is false on it, so the callers' checks
    // fail with a readable message. A negative cancelAfterMs means no cancel is sent.
    Json run(const QStringList& arguments, int cancelAfterMs = -1)
    {
        QProcess helper;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SANE_CONFIG_DIR", config.path());
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(VESKAR_SANE_HELPER), arguments);
        EXPECT_TRUE(helper.waitForStarted());
        if (cancelAfterMs >= 0) {
            // Serves as the delay before the cancel, but returns early if the helper ends first.
            // Its result is ignored because still running is the expected case here.
            helper.waitForFinished(cancelAfterMs);
            helper.write("cancel\n");
        }
        // The helper may live on for up to 20 seconds after its reply while the device stops, so
        // this limit has to be well above the scan time alone.
        EXPECT_TRUE(helper.waitForFinished(120000));
        const QByteArray out = helper.readAllStandardOutput();
        return Json::parse(out.toStdString(), nullptr, false);
    }

    // Scans from the first test device into the private pages folder. The extra arguments are
    // appended and must come in name and value pairs, since the helper rejects an odd count.
    Json scan(QStringList extra = {}, int cancelAfterMs = -1)
    {
        QStringList arguments{"scan", "--device", "test:0", "--folder", pages.path()};
        return run(arguments + extra, cancelAfterMs);
    }

    // Looks in the folder itself and not at the reply, so files left behind without being reported
    // are found too.
    QStringList pageFiles() const { return QDir(pages.path()).entryList(QDir::Files, QDir::Name); }
};

// Loads the single page of a reply. It gives a null image when pages are missing, when their count
// is not one or when the file cannot be read, so the caller has to check isNull() before using
// pixels.
QImage onlyPage(const Json& reply)
{
    EXPECT_TRUE(reply.contains("pages")) << reply.dump();
    if (!reply.contains("pages") || reply["pages"].size() != 1)
        return {};
    return QImage(QString::fromStdString(reply["pages"][0].get<std::string>()));
}

} // namespace

TEST(SaneHelperTest, ListsTheConfiguredDevicesWithDistinctLabels)
{
    TestBackend backend;
    const Json reply = backend.run({"list"});
    ASSERT_TRUE(reply.contains("devices")) << reply.dump();
    ASSERT_EQ(reply["devices"].size(), 2u);
    EXPECT_EQ(reply["devices"][0]["name"], "test:0");
    EXPECT_EQ(reply["devices"][0]["label"], "Noname frontend-tester (test:0)");
    EXPECT_NE(reply["devices"][0]["label"], reply["devices"][1]["label"]);

    // An empty dll.conf loads no backend. Having no devices is a normal answer with an empty list,
    // not an error.
    TestBackend none;
    none.write("dll.conf", "");
    EXPECT_EQ(none.run({"list"}), Json::parse(R"({"devices":[]})"));
}

TEST(SaneHelperTest, TheFeederIsReadUntilEmptyAtA4And300DpiInGrey)
{
    TestBackend backend;
    const Json reply = backend.scan();
    ASSERT_TRUE(reply.contains("pages")) << reply.dump();
    // The test backend's feeder holds ten sheets.
    ASSERT_EQ(reply["pages"].size(), 10u);
    EXPECT_EQ(backend.pageFiles().size(), 10);
    const QImage first(QString::fromStdString(reply["pages"][0].get<std::string>()));
    // 210 x 297 mm at 300 dpi, not cut at Letter height.
    EXPECT_NEAR(first.width(), 2480, 2);
    // 297 / 25.4 * 300 is about 3508 lines, where Letter height (11 inches) would give 3300.
    EXPECT_NEAR(first.height(), 3508, 2);
    EXPECT_EQ(first.format(), QImage::Format_Grayscale8);
    // Dots per metre: 300 / 0.0254 is about 11811. The resolution has to be stored in the page
    // file to survive the load.
    EXPECT_NEAR(first.dotsPerMeterX(), 11811, 1);
}

TEST(SaneHelperTest, FramesOfEveryDepthAndLayoutMakeOnePage)
{
    struct Case
    {
        const char* name;
        const char* settings;
        bool grey;
        // Given in pixels at 300 dpi: 110 / 25.4 * 300 is about 1299.
        int width; // 0: A4
    };
    const Case cases[] = {
        {"1-bit grey", "mode Gray\ndepth 1\n", true, 0},
        {"16-bit grey", "mode Gray\ndepth 16\n", true, 0},
        {"8-bit colour", "mode Color\ndepth 8\n", false, 0},
        {"16-bit colour", "mode Color\ndepth 16\n", false, 0},
        {"three-pass colour", "mode Color\nthree-pass true\nthree-pass-order GBR\n", false, 0},
        // A hand-scanner does not know its line count and is 11 cm wide.
        {"hand-scanner", "mode Gray\nhand-scanner true\n", true, 1299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBackend backend(c.settings);
        // The flatbed gives one page where the feeder would give ten, and "device" leaves the
        // colour mode to the settings of the case.
        const QImage page = onlyPage(backend.scan({"--source", "flatbed", "--colour", "device", "--dpi", "150"}));
        ASSERT_FALSE(page.isNull());
        EXPECT_EQ(page.format() == QImage::Format_Grayscale8, c.grey) << page.format();
        // The scan runs at 150 dpi, so the 300 dpi width is halved: 1299 / 2 gives 649. For A4,
        // 210 / 25.4 * 150 is about 1240.
        EXPECT_NEAR(page.width(), c.width ? c.width / 2 : 1240, 2);
        EXPECT_GT(page.height(), 100);
        // The grid's black and white squares both show, whatever the depth.
        int dark = 0, light = 0;
        // Samples every seventh pixel of one row, about 178 of them on an A4 page. Middle greys
        // count for neither side, so a washed-out or single-tone page fails.
        for (int x = 0; x < page.width(); x += 7) {
            const int value = qGray(page.pixel(x, page.height() / 3));
            dark += value < 64;
            light += value > 192;
        }
        EXPECT_GT(dark, 10);
        EXPECT_GT(light, 10);
    }
}

TEST(SaneHelperTest, FailuresAndCancelsLeaveNoPages)
{
    struct Case
    {
        const char* name;
        const char* settings;
        QStringList arguments;
        // In milliseconds; -1 lets the scan run without a cancel.
        int cancelAfterMs;
        const char* status;
    };
    // The read delays must keep a scan going beyond 1500 ms. One that finished sooner would answer
    // with pages, and the time limit and cancel cases would find no error.
    const Case cases[] = {
        {"jammed feeder", "read-status-code \"SANE_STATUS_JAMMED\"\n", {}, -1, "SANE_STATUS_JAMMED"},
        {"cover open", "read-status-code \"SANE_STATUS_COVER_OPEN\"\n", {}, -1, "SANE_STATUS_COVER_OPEN"},
        {"slow reads past the limit",
         "read-limit true\nread-limit-size 4096\nread-delay true\nread-delay-duration 200000\n",
         {"--limit-ms", "1500"},
         -1,
         "SANE_STATUS_CANCELLED"},
        {"cancelled by the caller",
         "read-limit true\nread-limit-size 4096\nread-delay true\nread-delay-duration 200000\n",
         {},
         1500,
         "SANE_STATUS_CANCELLED"},
        {"unknown device", "", {"--device", "test:9"}, -1, "SANE_STATUS_INVAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBackend backend(c.settings);
        QStringList arguments = c.arguments;
        Json reply;
        // scan() already names test:0, so a case with its own device goes through run() with the
        // full argument list instead.
        if (arguments.contains("--device")) {
            reply = backend.run({"scan", "--device", "test:9", "--folder", backend.pages.path()});
        } else {
            reply = backend.scan(arguments, c.cancelAfterMs);
        }
        ASSERT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_EQ(reply["error"]["status"], c.status) << reply.dump();
        // Checked after the helper has exited, so pages written before the failure must have been
        // removed by then.
        EXPECT_TRUE(backend.pageFiles().isEmpty()) << backend.pageFiles().join(' ').toStdString();
    }
}
