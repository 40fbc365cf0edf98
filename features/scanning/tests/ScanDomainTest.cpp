#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/Scan.h"

#include "fakes/FakeFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using tempfiles::FileExtensionType;

TEST(SurveyCopyUidTest, AcceptsOnlyCanonicalNonNilUuids)
{
    const struct
    {
        std::optional<QString> text;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b"),
         QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b")},
        {QStringLiteral("6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B"),
         QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b")},
        {QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6"), std::nullopt},   // 35
        {QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6bb"), std::nullopt}, // 37
        {QStringLiteral("{6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a}"), std::nullopt},
        {QStringLiteral("6f1c2a8e3b4d4e5f9a0b1c2d3e4f5a6b"), std::nullopt},
        {QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6g"), std::nullopt},
        {QStringLiteral("00000000-0000-0000-0000-000000000000"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = SurveyCopyUid::tryParse(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text.value_or("null").toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->value(), *c.expected);
        }
    }
    EXPECT_EQ(SurveyCopyUid::tryParse(QStringLiteral("6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B")),
              SurveyCopyUid::tryParse(QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b")));
}

TEST(ScannerErrorsTest, TextsAndDetails)
{
    const struct
    {
        AppErrorPtr error;
        const char* message;
        std::optional<QString> details;
    } cases[] = {
        {std::make_shared<ScannerUnavailableError>("HP 1"), "Skaner \"HP 1\" jest niedostępny", std::nullopt},
        {std::make_shared<TemplateNotFoundError>("AB12"), "Nie znaleziono szablonu ankiety", "shortUid: AB12"},
        {std::make_shared<QrCodeUnreadableError>("x"), "Nie udało się odczytać kodu QR ze skanu", "x"},
        {std::make_shared<InvalidLinkedSurveyQrError>("y"),
         "Kod QR ankiety B nie zawiera poprawnego identyfikatora egzemplarza lub numeru strony", "y"},
        {std::make_shared<ScanDoesNotMatchTemplateError>("z"), "Skan nie pasuje do szablonu ankiety", "z"},
        {std::make_shared<EmptyScanFolderError>(), "W wybranym folderze nie ma obsługiwanych plików skanów",
         std::nullopt},
        {std::make_shared<InvalidSurveyCopyError>("c1"),
         "Egzemplarz ankiety nie istnieje lub nie należy do tego szablonu i użytkownika", "copyUid: c1"},
        {std::make_shared<DuplicateScanPageError>("c1", 2), "Strona 2 tego egzemplarza ankiety została już zapisana",
         "copyUid: c1, pageNumber: 2"},
        {std::make_shared<SurveyCopyJosConflictError>("c1"),
         "Inna strona tego egzemplarza ankiety jest przypisana do innej JOS", "copyUid: c1"},
        {std::make_shared<ScanSaveConflictError>("s1"), "Ten zapis skanu został już wykonany z innymi danymi",
         "saveRequestUid: s1"},
        {std::make_shared<ScanSavePermissionDeniedError>(),
         "Nie masz uprawnień do zapisania skanu dla wybranego szablonu, jednostki lub egzemplarza ankiety.",
         std::nullopt},
        {std::make_shared<ScanSaveContractUnavailableError>(),
         "Baza danych wymaga aktualizacji przed zapisywaniem skanów", std::nullopt},
        {std::make_shared<ScanSaveUnconfirmedError>("s1"),
         "Nie udało się potwierdzić zapisu skanu. Dane mogły zostać zapisane. Sprawdź zapisane wyniki przed "
         "ponownym importem tego pliku.",
         "saveRequestUid: s1"},
        {std::make_shared<AnswerCorrectionUnavailableError>(),
         "Korekty wymagają aktualizacji bazy danych. Skontaktuj się z administratorem.", std::nullopt},
        {std::make_shared<OriginalOmrUnknownError>(), "Pierwotny wynik OMR nie jest dostępny dla tego skanu.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error->displayMessage(), QString::fromUtf8(c.message)) << c.error->className().toStdString();
        EXPECT_EQ(c.error->details(), c.details) << c.error->className().toStdString();
        EXPECT_FALSE(c.error->isTransient());
    }
}

TEST(ScanTest, InitialCopyWithAndMarks)
{
    QTemporaryDir dir;
    fakes::DiskFileRepository files(dir.path());
    const auto jpeg = files.write("x", FileExtensionType::notSpecific);
    const auto png = files.write("x", FileExtensionType::png);

    EXPECT_THROW(PngRef::fromFileRef(jpeg), std::invalid_argument);
    const auto a = Scan::initial(jpeg);
    const auto b = Scan::initial(jpeg);
    EXPECT_NE(a->id(), b->id());
    EXPECT_TRUE(std::holds_alternative<ScanInitial>(a->status()));

    const auto withPng = a->withReading(PngRef::fromFileRef(png), 2, std::nullopt);
    EXPECT_TRUE(withPng->sameScan(*a));
    EXPECT_TRUE(withPng->pngRef().has_value());
    EXPECT_EQ(withPng->pageNumber(), 2);
    const auto cleared = withPng->withPngRef(std::nullopt);
    EXPECT_FALSE(cleared->pngRef().has_value());
    EXPECT_EQ(cleared->pageNumber(), 2);

    MatchedAnswers answers;
    answers.answers = {{"a1", {}, true, AnswerOnScanType::option, std::nullopt},
                       {"a2", {}, false, AnswerOnScanType::option, std::nullopt}};
    const auto unchanged = answers.withAnswerMark("nope", {true, true, true});
    EXPECT_EQ(unchanged.answers[0].isMark, true);
    EXPECT_FALSE(unchanged.answers[0].markState);
    const auto cleared2 = answers.withAnswerMark("a1", {std::nullopt, true, true});
    EXPECT_EQ(cleared2.answers[0].isMark, std::nullopt);
    EXPECT_EQ(cleared2.answers[0].markState, (AnswerMarkState{std::nullopt, true, true}));
    EXPECT_EQ(cleared2.answers[1].isMark, false);
}
