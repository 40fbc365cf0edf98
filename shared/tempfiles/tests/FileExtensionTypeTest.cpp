/*
 * Checks that a file's kind is read from the ending of its path, and pins the numbers and text
 * forms of the enumerators.
 */
#include "shared/tempfiles/domain/FileExtensionType.h"

#include <gtest/gtest.h>

using namespace veskar::tempfiles;

TEST(FileExtensionTypeTest, DetectsKindFromEndingIgnoringCase)
{
    struct Case
    {
        const char* path;
        FileExtensionType expected;
    };
    // No file exists behind these paths, so the text alone decides. "archive.png.zip" is judged by
    // its last ending, "png" without a dot has no ending, and "scan.jpeg" falls back to
    // notSpecific like the empty path.
    const Case cases[] = {
        {"/scans/PAGE.PNG", FileExtensionType::png}, {"a.pdf", FileExtensionType::pdf},
        {"x/Y.Bmp", FileExtensionType::bmp},         {"scan.jpeg", FileExtensionType::notSpecific},
        {"png", FileExtensionType::notSpecific},     {"archive.png.zip", FileExtensionType::notSpecific},
        {"", FileExtensionType::notSpecific},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tryDetectExt(QString::fromUtf8(c.path)), c.expected);
    }
}

TEST(FileExtensionTypeTest, KeepsDeclarationOrderAndTextForm)
{
    // Format conversion switches on the index.
    EXPECT_EQ(int(FileExtensionType::png), 0);
    EXPECT_EQ(int(FileExtensionType::pdf), 1);
    EXPECT_EQ(int(FileExtensionType::bmp), 2);
    EXPECT_EQ(int(FileExtensionType::notSpecific), 3);
    EXPECT_EQ(toString(FileExtensionType::notSpecific), "FileExtensionType.notSpecific");
    EXPECT_EQ(toString(FileExtensionType::bmp), "FileExtensionType.bmp");
}
