/*
 * Checks a build without settings: the display name still comes from the example file, while both
 * PIN gates refuse every PIN tried.
 */
#include "app/config/Env.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

using veskar::Env;

// A build without settings takes the committed example's texts, but its public PINs open nothing.
TEST(EnvWithoutPinsTest, NoPinOpensEitherGate)
{
    std::ifstream input(VESKAR_SETTINGS_FILE);
    const auto example = nlohmann::json::parse(input);
    // Shows that this file really is the one behind the build, so the PINs read from it below are
    // the relevant ones.
    EXPECT_EQ(Env::appName().toStdString(), example.at("appName").get<std::string>());

    const QString examplePins[] = {QString::fromStdString(example.at("devModePin").get<std::string>()),
                                   QString::fromStdString(example.at("logsSupportPin").get<std::string>())};
    for (const QString& pin : {examplePins[0], examplePins[1], QString(), QStringLiteral("0000")}) {
        SCOPED_TRACE(pin.toStdString());
        EXPECT_FALSE(Env::devModePinMatches(pin));
        EXPECT_FALSE(Env::logsSupportPinMatches(pin));
    }
}
