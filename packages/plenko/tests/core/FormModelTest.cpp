/*
 * Checks that the survey model is written to JSON in a fixed form and read back unchanged. Both
 * tests start from the same sample survey.
 */
#include "plenko/FormModel.h"

#include <gtest/gtest.h>

namespace plenko {
namespace {

KvSurvey sampleSurvey()
{
    // The two options cover the null cases from both sides: a label with a null value, and a
    // missing label with the value 3.
    KvQuestion radio{"q1",
                     KvQuestionType::radio,
                     "**Płeć**",
                     false,
                     {{"Kobieta", nullptr}, {std::nullopt, 3}},
                     KvOptionsLayout::horizontal,
                     KvRatingVariant::scale,
                     std::nullopt,
                     true};
    KvQuestion text{
        "q2", KvQuestionType::textLong, "Uwagi", true, {}, KvOptionsLayout::vertical, KvRatingVariant::scale, 12.5,
        false};
    return {"Ankieta", "Opis", KvSurveyType::linkedPages, {radio, text}};
}

TEST(FormModelTest, WritesJsonKeysInFixedOrder)
{
    const auto json = toJson(sampleSurvey());
    // Comparing the dumped text, not the parsed objects, makes the order of keys part of the test.
    EXPECT_EQ(
        json.dump(),
        R"({"title":"Ankieta","description":"Opis","surveyType":"linkedPages","questions":[)"
        R"({"id":"q1","type":"radio","title":"**Płeć**","required":false,"options":[{"label":"Kobieta","value":null},)"
        R"({"label":null,"value":3}],"optionsLayout":"horizontal","ratingVariant":"scale","textBoxHeightMm":null,"keepTogether":true},)"
        R"({"id":"q2","type":"textLong","title":"Uwagi","required":true,"options":[],"optionsLayout":"vertical",)"
        R"("ratingVariant":"scale","textBoxHeightMm":12.5,"keepTogether":false}]})");
}

TEST(FormModelTest, ReadsItsJsonBackAndRejectsUnknownMembers)
{
    const KvSurvey survey = sampleSurvey();
    EXPECT_EQ(kvSurveyFromJson(toJson(survey)), survey);

    auto broken = toJson(survey);
    // Starts from valid JSON and changes one value, so the exception can only come from the
    // unknown type name.
    broken["questions"][0]["type"] = "slider";
    EXPECT_THROW((void)kvSurveyFromJson(broken), std::invalid_argument);
}

} // namespace
} // namespace plenko
