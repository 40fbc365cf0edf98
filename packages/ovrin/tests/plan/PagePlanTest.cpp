/*
 * Covers how a page plan is built and read back: fromParts takes an id, the reference PNG bytes
 * and a template as JSON, and pageTemplate parses the stored text again on request. A template
 * without the alignment step or with a bad field type must be refused when the plan is built,
 * while text put straight into the plan is refused when it is read.
 */
#include <ovrin/PagePlan.h>

#include <ovrin/Errors.h>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

Json alignedTemplate()
{
    return Json::parse(R"({
        "pageDimensions": [1000, 800],
        "bubbleDimensions": [30, 30],
        "preProcessors": [{"name": "FeatureBasedAlignment", "options": {"maxFeatures": 100}},
                          {"name": "NormalizeBackground"}],
        "fieldBlocks": {"b": {"fieldType": "QTYPE_MCQ5", "origin": [10, 10], "bubblesGap": 40, "labelsGap": 40,
                              "fieldLabels": ["q1"]}}
    })");
}

} // namespace

TEST(PagePlanTest, KeepsTheTemplateAsTextAndParsesItAgain)
{
    const auto plan = ovrin::OmrPagePlan::fromParts("abc#1", {1, 2, 3}, alignedTemplate());
    EXPECT_EQ(plan.id, "abc#1");
    EXPECT_EQ(plan.referencePng, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(plan.config, ovrin::OmrConfig{});
    EXPECT_EQ(plan.config.featureBudget, 2500);
    EXPECT_EQ(plan.config.minInliers, 40);
    const ovrin::Template t = plan.pageTemplate();
    ASSERT_EQ(t.preProcessors.size(), 2u);
    EXPECT_EQ(t.preProcessors[0].options["maxFeatures"], 100);
    // NormalizeBackground has no options key in the JSON, which must read as empty options and not
    // as an error.
    EXPECT_TRUE(t.preProcessors[1].options.empty());
    // Equality with a direct parse shows that the trip through text loses nothing.
    EXPECT_EQ(t, ovrin::Template::fromJson(alignedTemplate()));
}

TEST(PagePlanTest, RefusesATemplateWithoutAlignment)
{
    Json json = alignedTemplate();
    json.erase("preProcessors");
    try {
        // The PNG is empty too, yet the error must be the one about alignment.
        ovrin::OmrPagePlan::fromParts("abc#2", {}, json);
        FAIL() << "accepted";
    } catch (const ovrin::ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Szablon (plan abc#2) nie używa FeatureBasedAlignment: każda strona musi być "
                               "wyrównywana do renderu wzorca.");
    }
}

TEST(PagePlanTest, RefusesPlanTextThatIsNoObject)
{
    // The first text is valid JSON of the wrong kind and the other two do not parse; all three
    // must end in the same message.
    for (const char* text : {"[1, 2]", "{not json", ""}) {
        SCOPED_TRACE(text);
        // Filling the field by hand goes round the checks in fromParts, so pageTemplate has to
        // catch the bad text itself.
        ovrin::OmrPagePlan plan;
        plan.templateJson = text;
        try {
            (void)plan.pageTemplate();
            FAIL() << "accepted";
        } catch (const ovrin::FormatError& e) {
            EXPECT_STREQ(e.what(), "Oczekiwano obiektu JSON");
        }
    }
}

TEST(PagePlanTest, TemplateErrorsPassThrough)
{
    Json json = alignedTemplate();
    json["fieldBlocks"]["b"]["fieldType"] = "QTYPE_NONE";
    EXPECT_THROW(ovrin::OmrPagePlan::fromParts("x", {}, json), ovrin::FormatError);
}
