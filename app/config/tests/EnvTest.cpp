/*
 * Checks the built-in settings against the JSON file they were generated from. Texts must come
 * back unchanged, each PIN must open its own gate and reject near misses, and the binaries must
 * not contain the values in plain form. The helpers reread the file on each call, so the tests
 * share no state.
 */
#include "app/config/Env.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

using veskar::Env;

namespace {

// The expected values come from the same file the build used, read at run time, so this test binary
// itself holds no setting as text.
nlohmann::json settings()
{
    std::ifstream input(VESKAR_SETTINGS_FILE);
    return nlohmann::json::parse(input);
}

std::string text(const char* key)
{
    // A missing key or a value that is not a string throws, which fails the test instead of
    // comparing against an empty text.
    return settings().at(key).get<std::string>();
}

std::string fileBytes(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

std::string utf16(const std::string& ascii)
{
    // Gives the little-endian UTF-16 form, the way a QString literal is stored on such a machine:
    // "ab" becomes 61 00 62 00. This holds for ASCII only.
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

} // namespace

TEST(EnvTest, TextsComeBackAsConfigured)
{
    EXPECT_EQ(Env::appName().toStdString(), text("appName"));
    EXPECT_EQ(Env::supabaseUrl().toStdString(), text("supabaseUrl"));
    EXPECT_EQ(Env::supabaseAnonKey().toStdString(), text("supabaseAnonKey"));
}

TEST(EnvTest, PinsMatchOnlyExactly)
{
    if (VESKAR_PINS_LOCKED)
        GTEST_SKIP() << "built without settings: no PIN opens anything (env_without_pins_tests)";
    const QString devPin = QString::fromStdString(text("devModePin"));
    const QString logsPin = QString::fromStdString(text("logsSupportPin"));
    EXPECT_TRUE(Env::devModePinMatches(devPin));
    EXPECT_TRUE(Env::logsSupportPinMatches(logsPin));

    QString oneDigitOff = devPin;
    // Changes the first digit and keeps the length: 1234 becomes 2234, and 9234 becomes 0234 so
    // that the result is still all digits.
    oneDigitOff[0] = oneDigitOff[0] == QLatin1Char('9') ? QLatin1Char('0') : QChar(oneDigitOff[0].unicode() + 1);
    struct Case
    {
        const char* name;
        QString pin;
    };
    const Case wrong[] = {
        {"empty", QString()},
        {"one digit off", oneDigitOff},
        {"extra digit", devPin + "0"},
        {"missing digit", devPin.chopped(1)},
        {"leading space", " " + devPin},
    };
    for (const Case& c : wrong) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Env::devModePinMatches(c.pin));
    }
    // With equal PINs each one rightly opens both gates, so the cross-check applies only when they
    // differ.
    if (devPin != logsPin) {
        EXPECT_FALSE(Env::devModePinMatches(logsPin));
        EXPECT_FALSE(Env::logsSupportPinMatches(devPin));
    }
}

TEST(EnvTest, SecretsAreNotInTheBinariesAsText)
{
    const std::string binaries[] = {fileBytes(VESKAR_ENV_LIBRARY), fileBytes("/proc/self/exe")};
    for (const char* key : {"devModePin", "logsSupportPin", "supabaseUrl", "supabaseAnonKey"}) {
        const std::string value = text(key);
        for (const std::string& binary : binaries) {
            // An unreadable file yields an empty string, in which nothing is ever found; the size
            // check stops that from passing as success.
            ASSERT_GT(binary.size(), 1000u);
            SCOPED_TRACE(key);
            EXPECT_EQ(binary.find(value), std::string::npos);
            EXPECT_EQ(binary.find(utf16(value)), std::string::npos);
        }
    }
}
