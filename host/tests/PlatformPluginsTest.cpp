/*
 * Tests the plugins that reach out to the desktop, with the desktop side replaced where possible.
 * The URL launcher gets an opener that records links, and the share plugin gets a chooser that
 * answers with a preset path, so no browser or dialog appears. One last test uses the real save
 * dialog and operates it from code. All calls go through a registry, and files are written to
 * temporary folders.
 */
#include "ChannelRegistry.h"
#include "plugins/RegisterPlugins.h"
#include "plugins/SharePlugin.h"
#include "plugins/UrlLauncherPlugin.h"

#include "CallSync.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace veskar::host;
using test::callAndWait;

// Uses the registration the program itself uses, so it checks which plugin stands behind the
// channel and not just how the placeholder answers.
TEST(PlatformPluginsTest, PluginsThatLinuxLacksAnswerNotAvailable)
{
    ChannelRegistry registry;
    registerPlugins(registry, nullptr);
    struct Case
    {
        const char* channel;
        const char* method;
    };
    const Case cases[] = {
        {channels::deepLinks, "getInitialLink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.method);
        const MethodReply reply = callAndWait(registry, c.channel, c.method, Json{{"index", 0}});
        EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
        EXPECT_EQ(reply.errorCode, errors::notAvailable);
    }
}

TEST(PlatformPluginsTest, UrlLauncherOpensOnlyWebAndMailLinks)
{
    // Declared before the registry, so it is destroyed after the plugin whose opener refers to it.
    std::vector<QUrl> opened;
    ChannelRegistry registry;
    registry.registerChannel(channels::urlLauncher, std::make_shared<UrlLauncherPlugin>([&](const QUrl& url) {
                                 opened.push_back(url);
                                 return true;
                             }));
    struct Case
    {
        const char* url;
        bool launchable;
    };
    // The refused links fall into groups: a scheme that is not allowed, no scheme at all, an
    // allowed scheme without a host, and an empty text.
    const Case cases[] = {
        {"https://example.org/help?x=1", true},
        {"http://example.org", true},
        {"mailto:pomoc@example.org", true},
        {"file:///usr/bin/xterm", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Emptied for each case, so the count below covers this link alone.
        opened.clear();
        EXPECT_EQ(callAndWait(registry, channels::urlLauncher, "canLaunch", Json{{"url", c.url}}).value, c.launchable);
        const MethodReply launch = callAndWait(registry, channels::urlLauncher, "launch", Json{{"url", c.url}});
        if (c.launchable) {
            EXPECT_EQ(launch.value, true);
            // canLaunch ran just before launch with the same link, so exactly one entry also shows
            // that canLaunch opens nothing.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front(), QUrl(QString::fromUtf8(c.url)));
        } else {
            EXPECT_EQ(launch.errorCode, "unsupported-url");
            // The error alone would not prove it: the opener must not have been called either.
            EXPECT_TRUE(opened.empty());
        }
    }
}

// Gives the share plugin a chooser that notes what it was asked and answers at once with m_choice.
// The answer comes before saveAs returns, unlike that of a real dialog.
class SharePluginTest : public ::testing::Test
{
protected:
    SharePluginTest()
    {
        m_registry.registerChannel(channels::share, std::make_shared<SharePlugin>([this](const QString& title,
                                                                                         const QString& suggestedName,
                                                                                         SharePlugin::ChosenPath done) {
                                       m_asked.push_back({title, suggestedName});
                                       done(m_choice);
                                   }));
    }

    // The marker text keeps a file that cannot be opened apart from an empty one.
    QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_folder;
    // Read when the chooser runs, so a test sets it before each call. Without a value it stands
    // for a dismissed dialog.
    std::optional<QString> m_choice;
    // Title and suggested name of each question, in the order asked.
    std::vector<std::pair<QString, QString>> m_asked;
    ChannelRegistry m_registry;
};

TEST_F(SharePluginTest, SavesACopyWhereTheUserChose)
{
    const QString source = m_folder.filePath(QStringLiteral("app.log"));
    {
        // Closing the file at the end of the block writes out its buffer before the plugin reads
        // it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("line 1\nline 2\n");
    }
    m_choice = m_folder.filePath(QStringLiteral("export.log"));
    const MethodReply fromFile =
        callAndWait(m_registry, channels::share, "saveAs", Json{{"path", source.toStdString()}});
    ASSERT_TRUE(fromFile.isSuccess()) << fromFile.errorMessage;
    EXPECT_EQ(fromFile.value, Json({{"status", "saved"}, {"path", m_choice->toStdString()}}));
    EXPECT_EQ(read(*m_choice), "line 1\nline 2\n");
    ASSERT_EQ(m_asked.size(), 1u);
    // No suggestedName was given, so the name comes from the source path.
    EXPECT_EQ(m_asked[0].second, QStringLiteral("app.log"));

    // Bytes, and a suggested name that tries to pick the folder: only its file name is offered.
    m_choice = m_folder.filePath(QStringLiteral("export.log")); // overwritten in place
    const MethodReply fromBytes =
        callAndWait(m_registry, channels::share, "saveAs",
                    Json{{"data", Json::binary({'x', 'y'})}, {"suggestedName", "../../etc/logi.txt"}});
    ASSERT_TRUE(fromBytes.isSuccess()) << fromBytes.errorMessage;
    // The 14 bytes of the first copy are gone completely; two bytes written over them would have
    // left the rest behind.
    EXPECT_EQ(read(*m_choice), "xy");
    // "../../etc/logi.txt" is cut down to its last part before the chooser sees it.
    EXPECT_EQ(m_asked[1].second, QStringLiteral("logi.txt"));
}

TEST_F(SharePluginTest, ReportsDismissalAndUnreadableFiles)
{
    m_choice = std::nullopt;
    const MethodReply dismissed =
        callAndWait(m_registry, channels::share, "saveAs", Json{{"data", Json::binary({'x'})}});
    EXPECT_EQ(dismissed.value, Json({{"status", "dismissed"}}));

    // A usable target is set on purpose: if the plugin asked and wrote in spite of the missing
    // source, this file would exist.
    m_choice = m_folder.filePath(QStringLiteral("never.log"));
    const MethodReply missing =
        callAndWait(m_registry, channels::share, "saveAs",
                    Json{{"path", m_folder.filePath(QStringLiteral("absent.log")).toStdString()}});
    EXPECT_EQ(missing.errorCode, "file-not-readable");
    EXPECT_FALSE(QFile::exists(*m_choice));

    // The parent folders do not exist and are not created, so opening the target for writing
    // fails.
    m_choice = m_folder.filePath(QStringLiteral("no/such/folder/x.log"));
    const MethodReply unwritable =
        callAndWait(m_registry, channels::share, "saveAs", Json{{"data", Json::binary({'x'})}});
    EXPECT_EQ(unwritable.errorCode, "write-failed");
}

// Covers the default chooser, which the fixture above replaces: first a choice is accepted, then a
// second dialog is cancelled.
TEST(SharePluginDialogTest, SavesThroughTheSaveDialogOrReportsItsDismissal)
{
    QTemporaryDir folder;
    QWidget window;
    ChannelRegistry registry;
    registry.registerChannel(channels::share, std::make_shared<SharePlugin>(&window));
    // Runs the event loop until a file dialog is visible and returns it, or null if none appears
    // in qWaitFor's default time. A dialog is a top-level window even when it has a parent, so it
    // is found in this list.
    const auto openDialog = [] {
        QFileDialog* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    };

    // Empty until the reply comes, which lets the wait below tell "no reply yet" from any reply.
    std::optional<MethodReply> saved;
    // callAndWait would not do here: it waits for a reply that comes only after the test has
    // operated the dialog.
    registry.invoke(channels::share, "saveAs", Json{{"data", Json::binary({'o', 'k'})}, {"suggestedName", "app.log"}},
                    [&](MethodReply reply) { saved = std::move(reply); });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString target = folder.filePath(QStringLiteral("wybrany.log"));
    dialog->selectFile(target);
    // accept is protected in QFileDialog but is a slot, so it can be called by name through the
    // meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->value, Json({{"status", "saved"}, {"path", target.toStdString()}}));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "ok");

    std::optional<MethodReply> dismissed;
    registry.invoke(channels::share, "saveAs", Json{{"data", Json::binary({'x'})}},
                    [&](MethodReply reply) { dismissed = std::move(reply); });
    // The first dialog was closed by accept and is no longer visible, so the search finds the
    // second one.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Rejecting emits finished without fileSelected, the path on which the chooser answers with no
    // target.
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed.has_value(); }));
    EXPECT_EQ(dismissed->value, Json({{"status", "dismissed"}}));
}

} // namespace
