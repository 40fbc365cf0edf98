/*
 * Checks percentage formatting and UUID generation under a Polish default locale, which the
 * fixture sets before each test.
 */
#include "core/Utils.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace veskar;

class UtilsTest : public ::testing::Test
{
protected:
    // A comma locale is what exposes a formatter that goes through QLocale().
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Polish)); }
    // The default locale belongs to the whole process, so it is put back for tests that run later.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(UtilsTest, FormatsPercentagesWithOneDecimalAndAComma)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // 1234.56 rounds to "1234,6%" with no thousands separator, and 100 still shows its decimal.
    const Case cases[] = {
        {12.5, "12,5%"}, {100, "100,0%"}, {0, "0,0%"}, {33.333, "33,3%"}, {1234.56, "1234,6%"}, {-2.26, "-2,3%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatPercentage(c.value), c.expected);
    }
}

TEST_F(UtilsTest, GeneratesDistinctLowercaseVersion4Uuids)
{
    // The fixed 4 is the version digit, and [89ab] holds the variant bits.
    static const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString uuid = generateUuid();
        EXPECT_TRUE(shape.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    // The set drops duplicates, so 200 entries mean that no value came twice.
    EXPECT_EQ(seen.size(), 200);
}
