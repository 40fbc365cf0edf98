// The scanner plugin with its real helper on SANE's `test` backend (no hardware): a private SANE
// configuration per case, named through the plugin's options.

#include "plugins/ScannerPlugin.h"

#include "ChannelRegistry.h"
#include "veskar/PluginCall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using namespace veskar::host;

// Drives the scanner plugin through a channel registry, as a caller would, and checks both the
// replies and the files left on disk. Each rig owns two temporary folders, one for the SANE
// configuration and one for the pages; its constructor writes the configuration before it
// registers the plugin. `call` then keeps the event loop turning until the reply arrives. The
// cases cover listing and scanning, failed and abandoned scans, a missing helper and the sweep of
// old page folders.
struct SaneTestRig
{
    QTemporaryDir config;
    QTemporaryDir home;
    // Declared after the two folders, so it is destroyed before them, while their paths still
    // exist.
    ChannelRegistry registry;

    explicit SaneTestRig(const QString& settings = {}, std::chrono::milliseconds scanLimit = std::chrono::minutes(5))
    {
        // Naming only this backend keeps SANE from probing real scanners on the machine that runs
        // the tests.
        write("dll.conf", "test\n");
        // Two devices make 0 and 1 the valid indexes. The 300 mm limit leaves room for the 297 mm
        // height of A4.
        write("test.conf", "number_of_devices 2\ngeometry_max 300.0\n" + settings);
        registry.registerChannel(channels::scanner, std::make_shared<ScannerPlugin>(options(scanLimit)));
    }

    ScannerPluginOptions options(std::chrono::milliseconds scanLimit = std::chrono::minutes(5)) const
    {
        ScannerPluginOptions o;
        o.helperProgram = QStringLiteral(VESKAR_SANE_HELPER);
        o.saneConfigDir = config.path();
        o.pagesFolder = pagesFolder();
        o.scanLimit = scanLimit;
        return o;
    }

    QString pagesFolder() const { return home.filePath("pages"); }

    void write(const QString& name, const QString& text)
    {
        QFile file(config.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

    MethodReply call(const char* method, Json arguments = Json::object())
    {
        QFuture<MethodReply> future = callPlugin(registry, channels::scanner, method, std::move(arguments));
        // The wait runs the event loop, so replies that depend on it can arrive. Without this
        // bound, `result()` would block on a lost reply. The bound is two minutes, shorter than
        // the default scan limit of five, so a hung scan shows up as "test-timeout".
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 120000))
            return MethodReply::error("test-timeout", "No reply");
        return future.result();
    }

    /// Every file below the pages folder.
    QStringList filesLeft() const
    {
        QStringList files;
        // Looks one level down, into the folder of each scan. A missing pages folder or an empty
        // scan folder adds nothing.
        const auto folders = QDir(pagesFolder()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const auto& folder : folders)
            files += QDir(folder.absoluteFilePath()).entryList(QDir::Files);
        return files;
    }
};

} // namespace

TEST(ScannerPluginTest, ListsSourcesAndScansTheFeederIntoAPrivateFolder)
{
    SaneTestRig rig;
    const MethodReply sources = rig.call("getDataSources");
    ASSERT_TRUE(sources.isSuccess()) << sources.errorMessage;
    EXPECT_EQ(sources.value,
              Json::parse(R"j(["Noname frontend-tester (test:0)", "Noname frontend-tester (test:1)"])j"));

    const MethodReply scanned = rig.call("scanDocument", Json{{"index", 1}});
    ASSERT_TRUE(scanned.isSuccess()) << scanned.errorCode << " " << scanned.errorMessage;
    ASSERT_EQ(scanned.value.size(), 10u);
    const QFileInfo first(QString::fromStdString(scanned.value[0].get<std::string>()));
    // Dropping the last path section turns ".../pages/<scan folder>" into ".../pages", so the
    // scan's folder must lie directly in the pages folder.
    EXPECT_EQ(first.absolutePath().section('/', 0, -2), QFileInfo(rig.pagesFolder()).absoluteFilePath());
    // Qt's permission flags use hex digits, not octal: 0x0070 is the group and 0x0007 is everyone
    // else.
    EXPECT_EQ(QFile::permissions(first.absolutePath()) & 0x0077, 0) << "others may not read the pages";
    EXPECT_EQ(QFile::permissions(rig.pagesFolder()) & 0x0077, 0);
    const QImage page(first.absoluteFilePath());
    // A4 at 300 dpi is 210 / 25.4 * 300 = 2480.3 by 3507.9 pixels; the tolerance of 2 absorbs
    // rounding of the scan area.
    EXPECT_NEAR(page.width(), 2480, 2);
    EXPECT_NEAR(page.height(), 3508, 2);
    EXPECT_EQ(page.format(), QImage::Format_Grayscale8);

    const MethodReply missing = rig.call("scanDocument", Json{{"index", 2}});
    EXPECT_EQ(missing.errorCode, "no-device");
    // A number sent as text is refused, not converted, although device 0 exists.
    EXPECT_EQ(rig.call("scanDocument", Json{{"index", "0"}}).errorCode, errors::invalidArguments);
}

TEST(ScannerPluginTest, AScanWithoutAListingFirstListsThenScans)
{
    SaneTestRig rig("hand-scanner true\n");
    const MethodReply scanned = rig.call("scanDocument", Json{{"index", 0}});
    ASSERT_TRUE(scanned.isSuccess()) << scanned.errorMessage;
    EXPECT_EQ(scanned.value.size(), 10u);
}

TEST(ScannerPluginTest, FailedCancelledAndAbandonedScansLeaveNoPages)
{
    // Small, delayed reads keep a page unfinished when the 1500 ms limit below expires, and also
    // when the plugin is closed after 1000 ms.
    const QString slow = "read-limit true\nread-limit-size 4096\nread-delay true\nread-delay-duration 200000\n";
    struct Case
    {
        const char* name;
        QString settings;
        std::chrono::milliseconds limit;
        const char* code;
    };
    // The two status cases keep a long limit so that it plays no part in their error; the last
    // case shortens it so that its expiry is what ends the scan.
    const Case cases[] = {
        {"jammed", "read-status-code \"SANE_STATUS_JAMMED\"\n", std::chrono::minutes(5), "SANE_STATUS_JAMMED"},
        {"no access", "read-status-code \"SANE_STATUS_ACCESS_DENIED\"\n", std::chrono::minutes(5),
         "SANE_STATUS_ACCESS_DENIED"},
        {"slow past its limit", slow, std::chrono::milliseconds(1500), "SANE_STATUS_CANCELLED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig per case starts with no pages, so any file found afterwards comes from this
        // case.
        SaneTestRig rig(c.settings, c.limit);
        const MethodReply reply = rig.call("scanDocument", Json{{"index", 0}});
        EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
        EXPECT_EQ(reply.errorCode, c.code) << reply.errorMessage;
        EXPECT_TRUE(rig.filesLeft().isEmpty()) << rig.filesLeft().join(' ').toStdString();
    }

    // The plugin closed in the middle of a scan: the caller hears so and the helper stops.
    SaneTestRig rig(slow);
    ASSERT_TRUE(rig.call("getDataSources").isSuccess());
    // Kept out of the registry, which would hold its own reference, so that the reset below really
    // closes the plugin.
    auto plugin = std::make_shared<ScannerPlugin>(rig.options());
    std::optional<MethodReply> heard;
    // The callback writes to a local by reference, so the plugin has to be gone before `heard`
    // leaves scope.
    plugin->handle("scanDocument", Json{{"index", 0}}, [&](MethodReply r) { heard = std::move(r); });
    QTest::qWait(1000);
    plugin.reset();
    // Checked with no event loop turn after the reset: closing the plugin must itself deliver the
    // reply.
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->errorCode, "cancelled");
    QTest::qWait(500);
    EXPECT_TRUE(rig.filesLeft().isEmpty());
}

TEST(ScannerPluginTest, AMissingHelperIsAnErrorAndOldLeftoversAreSweptAtStart)
{
    SaneTestRig rig;
    const QString old = rig.pagesFolder() + "/scan-old000";
    const QString fresh = rig.pagesFolder() + "/scan-new000";
    QDir().mkpath(old);
    QDir().mkpath(fresh);
    // Created before the folder is dated back, because adding a file would set the folder's
    // modification time to now again.
    QFile(old + "/page-0001.png").open(QIODevice::WriteOnly);
    const utimbuf longAgo{0, 0};
    ASSERT_EQ(::utime(old.toLocal8Bit().constData(), &longAgo), 0);

    // The rig's own plugin started before these folders existed, so a second one is needed to see
    // them at its start.
    auto options = rig.options();
    options.helperProgram = rig.home.filePath("no-such-helper");
    ChannelRegistry registry;
    registry.registerChannel(channels::scanner, std::make_shared<ScannerPlugin>(options));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh)) << "a scan of another running program may still use it";

    QFuture<MethodReply> future = callPlugin(registry, channels::scanner, "getDataSources", Json::object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    EXPECT_EQ(future.result().errorCode, "scanner-helper-missing");
}
