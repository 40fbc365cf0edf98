/*
 * Runs makeForm on fixed seeds and checks what comes back: equal pages for equal seeds, box labels
 * that agree with the template JSON, and the mark kinds that turn up under each filling. One test
 * stands apart and only checks the class each kind maps to. The tests share no state; those that
 * make forms start from options() and change the copy they get. As the pages follow from the seed,
 * whether a kind appears is a fixed result for the seeds chosen here, not a matter of luck.
 */
#include "markgen/Synth.h"

#include <ovrin/Template.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace markgen {
namespace {

// Training filling is the starting point; a test that needs another one overwrites fill on the
// returned value.
SynthOptions options(DegradeMode mode)
{
    SynthOptions o;
    o.degrade = mode;
    o.fill = FillMode::training;
    o.fontsDir = MARKGEN_FONTS_DIR;
    return o;
}

TEST(SynthTest, SameSeedGivesTheSamePagesAndAnotherSeedOthers)
{
    const auto first = makeForm(7, options(DegradeMode::degraded));
    const auto again = makeForm(7, options(DegradeMode::degraded));
    const auto other = makeForm(8, options(DegradeMode::degraded));
    // Both assertions stop the test early, because the loop indexes again by the size of first,
    // and front() needs a page.
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first[i].scanBytes, again[i].scanBytes);
        EXPECT_EQ(first[i].referencePng, again[i].referencePng);
        EXPECT_EQ(first[i].templateJson, again[i].templateJson);
        EXPECT_EQ(first[i].degradation.describe(), again[i].degradation.describe());
    }
    EXPECT_NE(first.front().scanBytes, other.front().scanBytes);
}

TEST(SynthTest, TruthFollowsThePlanBoxByBox)
{
    for (const auto mode : {DegradeMode::clean, DegradeMode::degraded}) {
        for (const auto& page : makeForm(11, options(mode))) {
            SCOPED_TRACE(page.planId);
            const auto parsed = ovrin::Template::fromJson(page.templateJson);
            // Runs on across blocks and rows and starts again on each page, so page.boxes must be
            // in template order: with rows of three bubbles, bubble 1 of the second row is
            // boxes[4].
            std::size_t box = 0;
            for (const auto& block : parsed.fieldBlocks) {
                for (const auto& bubbles : block.bubbles) {
                    for (std::size_t i = 0; i < bubbles.size(); ++i, ++box) {
                        ASSERT_LT(box, page.boxes.size());
                        EXPECT_EQ(page.boxes[box].label, bubbles[i].fieldLabel);
                        EXPECT_EQ(page.boxes[box].bubbleIndex, int(i));
                    }
                }
            }
            // The assertion in the loop catches too few boxes; this one catches boxes left over.
            EXPECT_EQ(box, page.boxes.size());
            EXPECT_EQ(page.qrText.find("\"tU\":"), 1u);
            if (mode == DegradeMode::clean) {
                EXPECT_TRUE(page.degradation.clean()) << page.degradation.describe();
            }
        }
    }
}

TEST(SynthTest, EveryKindBelongsToItsClass)
{
    const std::set<MarkKind> crossed{MarkKind::scribble, MarkKind::blackout};
    const std::set<MarkKind> empty{MarkKind::clean,     MarkKind::specks, MarkKind::dust,
                                   MarkKind::neighbour, MarkKind::streak, MarkKind::erased};
    // The range ends at erased, so a kind placed after it in the enum would not be checked. A kind
    // in neither set is expected to be confirmed.
    for (int k = 0; k <= static_cast<int>(MarkKind::erased); ++k) {
        const auto kind = static_cast<MarkKind>(k);
        SCOPED_TRACE(std::string(name(kind)));
        const MarkClass expected = crossed.count(kind) ? MarkClass::crossedOut
                                   : empty.count(kind) ? MarkClass::empty
                                                       : MarkClass::confirmed;
        EXPECT_EQ(classOf(kind), expected);
    }
}

/// Kinds counted over the pages of the first forms from a seed.
std::map<MarkKind, int> kindsOf(const SynthOptions& o, std::uint64_t seed, int forms)
{
    // Form f uses seed + f, so seed 21 with three forms covers 21, 22 and 23.
    std::map<MarkKind, int> kinds;
    for (int f = 0; f < forms; ++f)
        for (const auto& page : makeForm(seed + std::uint64_t(f), o))
            for (const auto& box : page.boxes)
                ++kinds[box.kind];
    return kinds;
}

TEST(SynthTest, EveryFillingShowsNeighboursStrokesAndOnlyTrainingShowsGrazingMarks)
{
    struct Case
    {
        const char* what;
        DegradeMode degrade;
        FillMode fill;
        bool grazing;
    };
    const Case cases[] = {
        {"degraded", DegradeMode::degraded, FillMode::training, true},
        {"clean", DegradeMode::clean, FillMode::training, true},
        {"survey", DegradeMode::clean, FillMode::survey, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SynthOptions o = options(c.degrade);
        o.fill = c.fill;
        const auto kinds = kindsOf(o, 21, c.fill == FillMode::survey ? 6 : 3);
        // count() on a map tells whether the kind occurred at all (0 or 1), not how many boxes had
        // it.
        EXPECT_GT(kinds.count(MarkKind::neighbour), 0u);
        EXPECT_EQ(kinds.count(MarkKind::grazing) > 0, c.grazing)
            << "survey pages are the bench's: respondents' usual marks only";
        EXPECT_EQ(kinds.count(MarkKind::erased), 0u) << "erased marks belong to their family";
    }
}

} // namespace
} // namespace markgen
