/*
 * Tests how crops and charts get their names and how the notifiers save them, from label texts up
 * to the files on disk. The notifiers run with real operations, but their file services come from
 * FolderFiles, which writes into a temporary folder and plays the part of the folder picker. Each
 * save is a coroutine that blockingWait runs to its end before the notifier's state and the folder
 * are checked. A cancelled choice must leave neither a message nor an error.
 */
#include "features/exports/application/PictureExportNotifiers.h"
#include "features/exports/infrastructure/FilePickerExportOperations.h"

#include "shared/notices/application/AppNotices.h"

#include <veskar/async/BlockingWait.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veskar::exports {
namespace {

TEST(PictureExportTest, CropLabelsAndFileNames)
{
    const QList<ExportCategory> categories = {{QStringLiteral("1"), QStringLiteral("a/b")},
                                              {QStringLiteral("2"), QStringLiteral("c")},
                                              {QStringLiteral("3"), QStringLiteral("con")}};
    const QHash<QString, QSet<QString>> assignments = {
        {QStringLiteral("x"), {}},
        {QStringLiteral("y"), {QStringLiteral("2"), QStringLiteral("1")}}};
    // The assigned ids sit in an unordered set, yet the name must come out as "a/b-c" on every
    // run, so it cannot depend on the order in which the set is walked.
    EXPECT_EQ(resolveCategoryName(QStringLiteral("y"), {}, categories, assignments), QStringLiteral("a/b-c"));
    // An empty assignment wins over the crop's own labels.
    EXPECT_EQ(resolveCategoryName(QStringLiteral("x"), {QStringLiteral("1")}, categories, assignments),
              QStringLiteral("uncategorized"));
    // "z" has no assignment entry at all, unlike "x" with an empty one, so the crop's own label 3
    // decides.
    EXPECT_EQ(resolveCategoryName(QStringLiteral("z"), {QStringLiteral("3")}, categories, assignments),
              QStringLiteral("con"));
    // Label 9 matches no category and gives the same name as having no label.
    EXPECT_EQ(resolveCategoryName(QStringLiteral("z"), {QStringLiteral("9")}, categories, assignments),
              QStringLiteral("uncategorized"));

    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // In "..Tak  i\tnie?.." each run of blanks and the "?" become one "-", then the dots at the
    // ends go, which leaves "Tak-i-nie-". Device names reserved by Windows get a "_" in front;
    // COM10 is not one of them. The limit is 50 UTF-16 units: 49 letters plus the emoji make 51,
    // and a cut at 50 would split the surrogate pair, so the whole emoji is dropped, while 48
    // letters plus the emoji fit exactly.
    const std::pair<QString, QString> labels[] = {
        {QStringLiteral("a/b-c"), QStringLiteral("a-b-c")},
        {QStringLiteral("con"), QStringLiteral("_con")},
        {QStringLiteral("LPT1"), QStringLiteral("_LPT1")},
        {QStringLiteral("COM10"), QStringLiteral("COM10")},
        {QStringLiteral("..Tak  i\tnie?.."), QStringLiteral("Tak-i-nie-")},
        {QStringLiteral(" .x. "), QStringLiteral("-.x.-")}, // blanks become "-" before the ends are trimmed
        {QStringLiteral("..."), QStringLiteral("uncategorized")},
        {QString(80, QLatin1Char('x')), QString(50, QLatin1Char('x'))},
        {QString(49, QLatin1Char('x')) + emoji, QString(49, QLatin1Char('x'))},
        {QString(48, QLatin1Char('x')) + emoji, QString(48, QLatin1Char('x')) + emoji},
    };
    for (const auto& [label, expected] : labels)
        EXPECT_EQ(sanitizeLabelName(label), expected) << label.toStdString();
    // Numbers are padded to four digits but never cut, so 12345 keeps all five.
    EXPECT_EQ(cropFileName(7, QStringLiteral("a-b-c")), QStringLiteral("0007_a-b-c.png"));
    EXPECT_EQ(cropFileName(12345, QStringLiteral("x")), QStringLiteral("12345_x.png"));
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialized pixels, so the fill makes the encoded bytes the same on every
    // call.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The loader keeps its own copy of the bytes and hands out a copy each time, so one crop can be
// saved repeatedly. The crop has no labels of its own, which is why the files in these tests are
// called "uncategorized".
ExportCrop crop(const QString& id, QByteArray bytes, const QDateTime& at)
{
    return {id, [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; }, {}, at};
}

/// Real files in a temporary folder; one chosen file name fails to write.
struct FolderFiles
{
    QTemporaryDir folder;
    // No value plays a user who cancels the folder picker.
    std::optional<QString> chosenFolder;
    QString failingName;

    // The lambdas hold a pointer to this object and read its fields when called. It must therefore
    // outlive the services and the notifier using them, and a test may change chosenFolder or
    // failingName after the notifier is built.
    ExportFileServices services()
    {
        ExportFileServices files;
        files.chooseFolder = [this](QString) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> copy = chosenFolder; // co_return of a member would move it out
            co_return copy;
        };
        files.writeAtomically = [this](QString path, QByteArray bytes) -> QCoro::Task<> {
            // Every path ends with an empty string, so without the first check an unset
            // failingName would make all writes fail.
            if (!failingName.isEmpty() && path.endsWith(failingName))
                throw std::runtime_error("disk full");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot open");
            file.write(bytes);
            // This statement makes the lambda a coroutine; without it the body would be a plain
            // function that returns no task.
            co_return;
        };
        // Joins the parts unchanged, so a test sees exactly which parts were passed and in which
        // order.
        files.fileName = [](const QString& extension, const QStringList& parts) {
            return parts.join(QLatin1Char('_')) + QStringLiteral(".") + extension;
        };
        return files;
    }
};

TEST(PictureExportTest, SavingAllCropsSkipsEmptyOnesAndCountsFailedWrites)
{
    FolderFiles files;
    files.chosenFolder = files.folder.path();
    auto notices = std::make_shared<notices::AppNotices>();
    ImageExportNotifier notifier(std::make_shared<FilePickerImageExportOperations>(files.services()), notices);
    const QDateTime same(QDate(2026, 3, 1), QTime(10, 0));
    QList<ExportCrop> crops;
    // Each crop has its own size, from 10x5 to 21x16, so a file that holds the wrong crop is
    // noticed. Crop 4 has no bytes.
    for (int i = 0; i < 12; ++i)
        crops << crop(QStringLiteral("c%1").arg(i), i == 4 ? QByteArray() : png(10 + i, 5 + i), same);
    // File 0008 belongs to crop 7. Together with the empty crop 4 this leaves 10 of 12 images
    // saved.
    files.failingName = QStringLiteral("0008_uncategorized.png");
    async::blockingWait(notifier.saveAllImages({}, {}, crops));
    EXPECT_EQ(notifier.state().message, QStringLiteral("Zapisano 10 z 12 obrazów"));
    const QStringList written = QDir(files.folder.path()).entryList(QDir::Files, QDir::Name);
    // Crops 5 and 11 lie behind the empty crop 4 and still become files 0006 and 0012, so a
    // skipped crop uses up its number.
    ASSERT_EQ(written.size(), 10);
    // Equal times keep the list order, so crop i is file i + 1 and decodes to its own size.
    for (int i : {0, 3, 5, 11}) {
        const QImage image(QDir(files.folder.path())
                               .filePath(QStringLiteral("%1_uncategorized.png").arg(i + 1, 4, 10, QLatin1Char('0'))));
        EXPECT_EQ(image.size(), QSize(10 + i, 5 + i)) << i;
    }
}

TEST(PictureExportTest, SingleCropTakesItsOwnNumberAndAnEmptyCropIsAnError)
{
    FolderFiles files;
    files.chosenFolder = files.folder.path();
    auto notices = std::make_shared<notices::AppNotices>();
    ImageExportNotifier notifier(std::make_shared<FilePickerImageExportOperations>(files.services()), notices);
    const QDateTime same(QDate(2026, 3, 1), QTime(10, 0));
    // The last crop is a minute older than the others and so takes number 1; the two with equal
    // times follow in list order as 2 and 3. Saving crops[1] must therefore give 0003, although it
    // is second in the list.
    const QList<ExportCrop> crops = {crop(QStringLiteral("a"), png(3, 3), same),
                                     crop(QStringLiteral("b"), png(4, 4), same),
                                     crop(QStringLiteral("c"), QByteArray(), same.addSecs(-60))};
    async::blockingWait(notifier.saveSingleImage(crops, {}, {}, crops[1]));
    EXPECT_EQ(notifier.state().message, QStringLiteral("Obraz zapisany: 0003_uncategorized.png"));
    async::blockingWait(notifier.saveSingleImage(crops, {}, {}, crops[2]));
    EXPECT_TRUE(notifier.state().error);
    EXPECT_FALSE(QFile::exists(QDir(files.folder.path()).filePath(QStringLiteral("0001_uncategorized.png"))));
    // Only the file of the first save is there; the empty crop has not left a file under any name.
    EXPECT_EQ(QDir(files.folder.path()).entryList(QDir::Files).size(), 1);

    // The picker reads this field on each call, so the next save is a cancelled one. It must also
    // clear the error left by the save before.
    files.chosenFolder.reset();
    async::blockingWait(notifier.saveSingleImage(crops, {}, {}, crops[0]));
    EXPECT_FALSE(notifier.state().error);
    EXPECT_FALSE(notifier.state().message);
}

TEST(PictureExportTest, ChartWithoutCaptureFailsAndACapturedChartIsSaved)
{
    FolderFiles files;
    auto notices = std::make_shared<notices::AppNotices>();
    std::optional<QString> destination;
    QStringList suggested;
    ExportFileServices services = files.services();
    // Captures the local variables by reference, so setting destination later changes the answer
    // of the next call. The copy is returned for the same reason as in FolderFiles: the variable
    // must keep its value.
    services.chooseDestination = [&](QString title, QString extension,
                                     QString name) -> QCoro::Task<std::optional<QString>> {
        // Records what the dialog would be offered, as title, extension and file name in one
        // string.
        suggested << title + QLatin1Char('|') + extension + QLatin1Char('|') + name;
        std::optional<QString> copy = destination;
        co_return copy;
    };
    ChartExportNotifier notifier(std::make_shared<FilePickerChartExportOperations>(services), services, notices);

    async::blockingWait(notifier.exportChartAsPng(QStringLiteral("Kardiologia"), QStringLiteral("Jak było?"),
                                                  []() -> QCoro::Task<std::optional<QByteArray>> {
                                                      co_return std::nullopt;
                                                  }));
    // Stops the test here when there is no error, because the next line reads through the
    // optional.
    ASSERT_TRUE(notifier.state().error);
    EXPECT_EQ(notifier.state().error->details(), QStringLiteral("chart capture returned null"));

    const QByteArray image = png(8, 8);
    const auto capture = [image]() -> QCoro::Task<std::optional<QByteArray>> { co_return image; };
    async::blockingWait(notifier.exportChartAsPng(QStringLiteral("Kardiologia"), QStringLiteral("Jak było?"), capture));
    EXPECT_FALSE(notifier.state().error);
    EXPECT_FALSE(notifier.state().message); // cancelled
    // The suggested name puts the question before the unit, and it is offered even though the user
    // then cancels.
    EXPECT_EQ(suggested.last(), QStringLiteral("Zapisz wykres jako PNG|png|Jak było?_Kardiologia.png"));

    // The upper-case extension must be accepted as it is: the message has to name this very path,
    // with no second ".png" added.
    destination = files.folder.filePath(QStringLiteral("wykres.PNG"));
    async::blockingWait(notifier.exportChartAsPng(QStringLiteral("Kardiologia"), QStringLiteral("Jak było?"), capture));
    EXPECT_EQ(notifier.state().message, QStringLiteral("Wykres zapisany: ") + *destination);
    QFile written(*destination);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file must hold the captured bytes unchanged, not a newly encoded picture.
    EXPECT_EQ(written.readAll(), image);
}

} // namespace
} // namespace veskar::exports
