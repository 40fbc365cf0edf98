/*
 * Checks the cutting of a crop out of a page image and the cache that keeps such crops on disk.
 * The cutter is fed a page drawn in memory, with a table of boxes that either give a size or an
 * exact failure text. Each cache test works in its own temporary directory and looks at the files
 * directly, for modes, leftovers and links, besides reading through the cache. Expiry is tested by
 * moving an injected clock or by setting a file's time back.
 */
#include "features/survey_results/infrastructure/CropCutter.h"
#include "features/survey_results/infrastructure/OpenAnswerCache.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace veskar::results;
using namespace std::chrono_literals;

namespace {

// The user id becomes the folder name below the cache root, and the crop key plus ".png" the file
// name inside it.
const QString kUser = QStringLiteral("a0000000-0000-4000-8000-00000000000a");
const QString kCrop = QStringLiteral("crop_11111111-2222-4333-8444-555555555555");

/// A 400 x 300 page: white, with a black square at 100..199 x 50..149.
QByteArray page()
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 50; y < 150; ++y)
        for (int x = 100; x < 200; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so a pixel read back from a crop can be compared exactly.
    image.save(&buffer, "PNG");
    return bytes;
}

// Uses lstat, so a link would report its own mode and not that of its target. The mask drops the
// file type bits. If the call fails, the zeroed struct gives 0, which matches no expected mode.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

} // namespace

TEST(CropCutterTest, BoxCases)
{
    const QByteArray bytes = page();
    struct Case
    {
        const char* name;
        BoundingBox box;
        int width, height;
        QString failure;
    };
    // Edges are widened to whole pixels: 10.4 goes down to 10 and 20.2 up to 21, which makes 11
    // columns. Boxes are clamped to the 400 x 300 page, so 350..500 by 250..400 leaves 50 x 50.
    // With x from 450 to 500 both edges clamp to 400 and no width remains. NaN survives the
    // clamping and must be refused as well.
    const Case cases[] = {
        {"ordered", {100, 50, 200, 150}, 100, 100, {}},
        {"swapped corners", {200, 150, 100, 50}, 100, 100, {}},
        {"fractional edges", {10.4, 0, 20.2, 5}, 11, 5, {}},
        {"partly outside", {350, 250, 500, 400}, 50, 50, {}},
        {"wholly right of the page",
         {450, 10, 500, 20},
         0,
         0,
         "Invalid bounding box after clamping: BoundingBox(x1: 400.0, y1: 10.0, x2: 400.0, y2: 20.0)"},
        {"NaN",
         {std::nan(""), 0, 10, 10},
         0,
         0,
         "Invalid bounding box after clamping: BoundingBox(x1: nan, y1: 0.0, x2: nan, y2: 10.0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = cutCrop(bytes, c.box);
        // An empty failure text marks a case that has to succeed.
        if (c.failure.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<CropResult>(result)) << std::get<QString>(result).toStdString();
            const CropResult& crop = std::get<CropResult>(result);
            EXPECT_EQ(crop.width, c.width);
            EXPECT_EQ(crop.height, c.height);
            // Decodes the bytes again, so the reported size cannot differ from the real image
            // unnoticed.
            EXPECT_EQ(decodedSize(crop.bytes), std::pair(c.width, c.height));
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), c.failure);
        }
    }
    const auto cut = std::get<CropResult>(cutCrop(bytes, {100, 50, 200, 150}));
    // Pixel 50,50 of the crop is 150,100 on the page, inside the black square, so the offset was
    // applied.
    EXPECT_EQ(QImage::fromData(cut.bytes).pixel(50, 50), qRgb(0, 0, 0));
    EXPECT_EQ(std::get<QString>(cutCrop("not an image", {0, 0, 1, 1})), QStringLiteral("Failed to decode image"));
    // A PNG cut in half still has a valid header; it must fail and not give a partly filled image.
    EXPECT_EQ(std::get<QString>(cutCrop(bytes.left(bytes.size() / 2), {0, 0, 1, 1})),
              QStringLiteral("Failed to decode image"));
}

TEST(OpenAnswerCacheTest, ValidForTwelveHoursExactly)
{
    QTemporaryDir dir;
    auto now = std::chrono::system_clock::now();
    // The clock captures now by reference, so assigning to now below moves the cache's time.
    const OpenAnswerCache cache(dir.filePath("open_answer_cache"), [&] { return now; });
    cache.write(kUser, kCrop, "bytes");
    const std::filesystem::path file = cache.filePath(kUser, kCrop).toStdString();
    // The limit is worked out from the time stored on the file, as that can differ from the now
    // read before the write.
    const auto written = std::filesystem::last_write_time(file);
    const auto writtenSys = std::chrono::file_clock::to_sys(written);

    now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(writtenSys + 12h);
    EXPECT_EQ(cache.read(kUser, kCrop), QByteArray("bytes"));
    // Exactly twelve hours still counts as valid; one microsecond more does not.
    now += 1us;
    EXPECT_EQ(cache.read(kUser, kCrop), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file)); // expired files are deleted
}

TEST(OpenAnswerCacheTest, PrivateFoldersCanonicalKeysAndNoLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("open_answer_cache");
    const OpenAnswerCache cache(root);
    cache.write(kUser, kCrop, "png");
    EXPECT_EQ(modeOf(root + "/" + kUser), 0700u);
    EXPECT_EQ(modeOf(cache.filePath(kUser, kCrop)), 0600u);
    EXPECT_EQ(QDir(root + "/" + kUser).entryList(QDir::Files), QStringList{kCrop + ".png"}); // no temporary left

    // In turn: a path that climbs out of the folder, an upper-case hex digit, an unknown prefix
    // and a missing id. Such keys are ignored without an exception, on writing as on reading.
    for (const QString& key :
         {QStringLiteral("crop_../../etc/passwd"), QStringLiteral("crop_11111111-2222-4333-8444-55555555555A"),
          QStringLiteral("other_11111111-2222-4333-8444-555555555555"), QStringLiteral("crop_")}) {
        SCOPED_TRACE(key.toStdString());
        cache.write(kUser, key, "x");
        EXPECT_EQ(cache.read(kUser, key), std::nullopt);
    }
    // The user id becomes a folder name, so it is checked like the key.
    cache.write(QStringLiteral("../x"), kCrop, "x");
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));

    // A planted link is not followed, neither for reading nor for writing.
    const QString secret = dir.filePath("secret.png");
    QFile(secret).open(QIODevice::WriteOnly);
    // A second accepted kind of key, so the refusal below is due to the link and not to the name.
    const QString other = QStringLiteral("scan_page_11111111-2222-4333-8444-555555555555");
    QFile::link(secret, cache.filePath(kUser, other));
    EXPECT_EQ(cache.read(kUser, other), std::nullopt);
    cache.write(kUser, other, "fresh");
    QFile planted(secret);
    planted.open(QIODevice::ReadOnly);
    // Had the write gone through the link, "fresh" would now stand in this file.
    EXPECT_TRUE(planted.readAll().isEmpty());
    EXPECT_EQ(cache.read(kUser, other), QByteArray("fresh")); // the link was replaced by our own file
}

TEST(OpenAnswerCacheTest, ExpiredFilesAreSweptAtFirstUse)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("open_answer_cache");
    const QString folder = root + "/" + kUser;
    // The modes mkpath gives depend on the umask, so both folders are then set to the owner-only
    // mode that the cache uses for a user's folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(root).constData(), 0700);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString keep = QStringLiteral("crop_99999999-2222-4333-8444-555555555555");
    // One crop that will be made too old, one fresh crop and one leftover temporary file.
    for (const QString& name : {kCrop + ".png", keep + ".png", QStringLiteral("x.png.tmp")})
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    const std::filesystem::path old = (folder + "/" + kCrop + ".png").toStdString();
    // Thirteen hours is past the twelve-hour limit.
    std::filesystem::last_write_time(old, std::filesystem::last_write_time(old) - 13h);

    const OpenAnswerCache cache(root);
    // An empty file is a hit with empty bytes, not a miss. By this first read the sweep has
    // removed both the old crop and the temporary file, although neither was asked for.
    EXPECT_EQ(cache.read(kUser, keep), QByteArray());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{keep + ".png"});
}
