/*
 * Runs the built host program as a separate process and judges it by its exit code, its error
 * output and one JSON report on standard output. Each test starts with a fresh folder holding only
 * a copy of the program, then places a test library there or leaves it out. The report comes from
 * the test library, so it shows what an application sees when its entry is called. Compile-time
 * macros give the paths of the program and the libraries.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// A program folder of its own per test: the program copied in, and optionally a library placed
// where the program looks for the application.
class HostProgramTest : public ::testing::Test
{
protected:
    // If a step fails here, GoogleTest skips the test body, so no test runs with a half-made
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VESKAR_PROGRAM), program()));
        // The copy has to be executable, so the permissions are taken over from the built program.
        ASSERT_TRUE(QFile::setPermissions(program(), QFile::permissions(QStringLiteral(VESKAR_PROGRAM))));
    }

    [[nodiscard]] QString program() const { return m_folder.filePath(QStringLiteral("veskar")); }

    // Whichever library is given, the copy gets the one fixed name, so tests swap the application
    // without changing how the program is started. Call it before run.
    void placeLibrary(const char* library)
    {
        ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("data")));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(library),
                                m_folder.filePath(QStringLiteral("data/libveskar_app.so"))));
    }

    struct Run
    {
        // Stays -1 unless run fills it in, which no test here takes for an expected code.
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Starts the program, waits for its end and collects both outputs. It uses EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    Run run(const QStringList& arguments, const QMap<QString, QString>& environment = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display. It is set before the test's own variables,
        // which could therefore replace it.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(program(), arguments);
        EXPECT_TRUE(process.waitForFinished(30000)) << "the program did not end";
        // A crash is reported here, apart from the exit code that the test compares.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Parses without exceptions: output that is not JSON gives a discarded value, so the caller's
    // is_object check fails and prints the raw text.
    static Json report(const Run& run)
    {
        const QByteArray line = run.out.trimmed();
        return Json::parse(line.toStdString(), nullptr, false);
    }

private:
    // Deletes the folder, with the program and library in it, when the test object is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(HostProgramTest, ExitsWithOneWithoutTheApplicationLibrary)
{
    // Nothing was placed in data, so the program finds no library.
    const Run result = run({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Failed to create view controller.")) << result.err.toStdString();
}

TEST_F(HostProgramTest, ExitsWithOneWhenTheLibraryHasNoEntry)
{
    placeLibrary(VESKAR_TEST_NOENTRY_APP);
    const Run result = run({});
    EXPECT_EQ(result.exitCode, 1);
    // The message has to name the missing symbol, so that the cause can be told from a missing
    // library.
    EXPECT_TRUE(result.err.contains("veskar_app_main")) << result.err.toStdString();
}

TEST_F(HostProgramTest, ExitsWithOneWhenTheEntryRefusesToStart)
{
    placeLibrary(VESKAR_TEST_APP);
    // The variable is read by the test library, not set in the test's own process, so other runs
    // are not affected.
    const Run result = run({}, {{QStringLiteral("VESKAR_TEST_APP_MODE"), QStringLiteral("fail")}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty()) << "the window must never be shown";
}

// Sends each argument list through a real process start and compares it with what the library
// received. An empty argument must survive as an empty string.
TEST_F(HostProgramTest, HandsTheArgumentsWithoutTheProgramPath)
{
    placeLibrary(VESKAR_TEST_APP);
    struct Case
    {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"no arguments", {}},
        {"an updater switch", {QStringLiteral("--veloapp-updated")}},
        {"Polish text, spaces and an empty argument",
         {QStringLiteral("zażółć gęślą jaźń"), QString(), QStringLiteral("a b")}},
        // QApplication consumes its own options from argv; the application must still get them.
        {"an option Qt recognises", {QStringLiteral("-reverse"), QStringLiteral("x")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run result = run(c.arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const Json json = report(result);
        ASSERT_TRUE(json.is_object()) << result.out.toStdString();
        // Starting from an explicit array makes the case without arguments expect [] and not null.
        Json expected = Json::array();
        for (const QString& argument : c.arguments)
            expected.push_back(argument.toStdString());
        EXPECT_EQ(json["arguments"], expected);
    }
}

TEST_F(HostProgramTest, ShowsTheTitledWindowOnlyAfterTheEntryWithAllPlugins)
{
    placeLibrary(VESKAR_TEST_APP);
    const Run result = run({});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Json json = report(result);
    ASSERT_TRUE(json.is_object()) << result.out.toStdString();
    EXPECT_EQ(json["apiVersion"], 1);
    EXPECT_EQ(json["applicationVersion"], VESKAR_EXPECTED_VERSION); // one number for program and library
    EXPECT_EQ(json["visibleAtEntry"], false);
    EXPECT_EQ(json["title"], "Veskar");
    EXPECT_EQ(json["position"], Json::parse("[10, 10]"));
    EXPECT_EQ(json["size"], Json::parse("[1280, 720]"));
    // JSON arrays compare in order, so this fixes the order of registration as well as the set of
    // channels.
    EXPECT_EQ(json["channels"], Json::parse(R"(["veskar/deep_links", "veskar/scanner", "veskar/pdf_rasterizer",
                                                   "veskar/printing", "veskar/share", "veskar/url_launcher"])"));
}

TEST_F(HostProgramTest, ScalesTheWindowWithTheScreen)
{
    placeLibrary(VESKAR_TEST_APP);
    // Qt reads this variable at start-up, so the factor must be in the environment before the
    // process begins.
    const Run result = run({}, {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5")}});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const Json json = report(result);
    ASSERT_TRUE(json.is_object()) << result.out.toStdString();
    // 1280 x 720 logical pixels at 150 % are 1920 x 1080 device pixels.
    EXPECT_EQ(json["size"], Json::parse("[1280, 720]"));
    EXPECT_DOUBLE_EQ(json["devicePixelRatio"].get<double>(), 1.5);
}

} // namespace
