/*
 * Checks the settings rules that need neither widgets nor an event loop: which logo files are
 * refused and with what warning, which initials an address gives, when repeated taps fire, and
 * what a duplicate-unit error says. The first two are tables run in a loop, with a trace naming
 * the case. Tap times are passed in as values, so pauses are simulated and nothing waits.
 */
#include "features/settings/SettingsErrors.h"
#include "features/settings/domain/Initials.h"
#include "features/settings/domain/LogoCheck.h"
#include "features/settings/domain/TapCounter.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace veskar::settings;
using namespace std::chrono_literals;

namespace {

// Builds the start of a PNG file: 8 signature bytes, the chunk length 13, "IHDR" at offsets 12 to
// 15, then width at 16 and height at 20, both big-endian. Zeros fill the rest up to totalSize; a
// totalSize below 24 does not shorten the header. There is no image data, so the result suits
// header checks but cannot be decoded.
QByteArray pngHeader(quint32 width, quint32 height, qsizetype totalSize = 33)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    // The explicit length is needed because these bytes contain zeros, at which a plain C string
    // would end.
    bytes += QByteArray("\0\0\0\x0d", 4);
    bytes += "IHDR";
    char be[4];
    qToBigEndian(width, be);
    bytes += QByteArray(be, 4);
    qToBigEndian(height, be);
    bytes += QByteArray(be, 4);
    if (bytes.size() < totalSize)
        bytes += QByteArray(totalSize - bytes.size(), '\0');
    return bytes;
}

} // namespace

TEST(LogoCheckTest, RefusesFilesInTheOrderOfTheChecks)
{
    struct Case
    {
        const char* name;
        QString fileName;
        QByteArray bytes;
        std::optional<QString> warning;
    };
    const QString notPng = QStringLiteral("Wybierz plik w formacie PNG");
    const QString tooLarge = QStringLiteral("Plik jest za duży (max 5 MB)");
    const QString badPng = QStringLiteral("Nieprawidłowy lub zbyt duży plik PNG");
    QByteArray truncated = pngHeader(10, 10);
    // The height takes up offsets 20 to 23, so 23 bytes cut off its last byte.
    truncated.truncate(23);
    QByteArray badSignature = pngHeader(10, 10);
    badSignature[1] = 'Q';
    QByteArray noIhdr = pngHeader(10, 10);
    // Offset 12 is the first letter of "IHDR", so only the chunk type is wrong here.
    noIhdr[12] = 'i';
    // The limits are tested on both sides: 5 MB passes and one byte more fails, 8000 pixels pass
    // and 8001 fail. The .jpg row has good PNG bytes, so its name alone is refused. The width
    // 0x80000001 is 2147483649; read as signed it would be negative and would pass a check against
    // the upper limit.
    const Case cases[] = {
        {"valid", "logo.png", pngHeader(1500, 300), std::nullopt},
        {"capital extension", "LOGO.PNG", pngHeader(1500, 300), std::nullopt},
        {"valid png, other extension", "logo.jpg", pngHeader(1500, 300), notPng},
        {"no bytes read", "logo.png", QByteArray(), QStringLiteral("Nie udało się wczytać pliku")},
        {"exactly 5 MB", "logo.png", pngHeader(100, 100, kMaxLogoBytes), std::nullopt},
        {"one byte over 5 MB", "logo.png", pngHeader(100, 100, kMaxLogoBytes + 1), tooLarge},
        {"23 bytes", "logo.png", truncated, badPng},
        {"wrong signature", "logo.png", badSignature, badPng},
        {"first chunk not IHDR", "logo.png", noIhdr, badPng},
        {"width 0", "logo.png", pngHeader(0, 300), badPng},
        {"height 0", "logo.png", pngHeader(300, 0), badPng},
        {"width 8001", "logo.png", pngHeader(8001, 300), badPng},
        {"height 8001", "logo.png", pngHeader(300, 8001), badPng},
        {"8000 by 8000", "logo.png", pngHeader(8000, 8000), std::nullopt},
        {"width over 2^31 read unsigned", "logo.png", pngHeader(0x80000001u, 10), badPng},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logoFileProblem(c.fileName, c.bytes), c.warning);
    }
}

TEST(InitialsTest, TakesTheLocalPartsAsciiPieces)
{
    struct Case
    {
        const char* email;
        const char* initials;
    };
    const Case cases[] = {
        {"office.manager@szpital.test", "OM"},
        {"admin@szpital.test", "AD"},
        {"x@szpital.test", "X"},
        {"2024@szpital.test", "20"},
        {".-.-@szpital.test", "?"},
        {"", "?"},
        {"no-at-sign", "NA"},
        {"jan_kowalski-nowak@a.test", "JK"},
        {"@szpital.test", "?"},
        {"anna@b@c.test", "AN"},
        {"żółć@szpital.test", "?"},
        {"łukasz.nowak@szpital.test", "UN"},
        {"ąb@szpital.test", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(initialsFromEmail(QString::fromUtf8(c.email)), QString::fromUtf8(c.initials));
    }
}

TEST(TapCounterTest, SevenQuickTapsFireOnceAndAPauseRestartsTheCount)
{
    const auto t0 = TapCounter::Clock::time_point{};
    {
        SCOPED_TRACE("six do nothing, the seventh fires, the eighth starts anew");
        TapCounter counter;
        for (int i = 1; i <= 6; ++i)
            EXPECT_FALSE(counter.tap(t0 + i * 100ms)) << i;
        EXPECT_TRUE(counter.tap(t0 + 700ms));
        // Only 100 ms after the tap that fired, so no pause is involved: the count of 1 shows that
        // firing itself resets the counter.
        EXPECT_FALSE(counter.tap(t0 + 800ms));
        EXPECT_EQ(counter.count(), 1);
    }
    {
        SCOPED_TRACE("three taps, 2.5 s pause, seven more: fires on the tenth");
        TapCounter counter;
        int fired = 0;
        int firedAt = 0;
        auto t = t0;
        for (int i = 1; i <= 10; ++i) {
            // The fourth tap comes 2.5 s after the third, so it counts as the first of a new
            // series and the tenth tap is the seventh in that series.
            t += (i == 4) ? 2500ms : 300ms;
            if (counter.tap(t)) {
                ++fired;
                firedAt = i;
            }
        }
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(firedAt, 10);
    }
    {
        SCOPED_TRACE("a gap of exactly 2 s still counts; 1 µs more restarts");
        TapCounter counter;
        auto t = t0;
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE(counter.tap(t += 2s));
        EXPECT_TRUE(counter.tap(t += 2s));
        // Brings the count back to six, so that one more tap in time would fire. The tap after it
        // comes 1 µs too late and counts as the first instead.
        for (int i = 0; i < 6; ++i)
            EXPECT_FALSE(counter.tap(t += 2s));
        EXPECT_FALSE(counter.tap(t += 2s + 1us));
        EXPECT_EQ(counter.count(), 1);
    }
}

TEST(SettingsErrorsTest, DuplicateUnitNamesTheRefusedName)
{
    const DuplicateJosEntryError error(QStringLiteral("Izba Przyjęć"));
    EXPECT_EQ(error.displayMessage(), QStringLiteral("JOS o nazwie \"Izba Przyjęć\" już istnieje"));
    EXPECT_FALSE(error.isTransient());
    // The technical text is the bare type name and leaves out the unit name that the user sees.
    EXPECT_EQ(error.technicalMessage(), QStringLiteral("DuplicateJosEntryError"));
}
