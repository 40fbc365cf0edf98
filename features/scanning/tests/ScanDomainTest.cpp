/*
 * Checks the scanning domain's value rules without a backend: parsing of survey copy identifiers,
 * error texts, copy-on-change behaviour of scans and matched answers, and parsing of a template
 * reply. Where many inputs share one rule, a table of cases runs through a single loop, and the
 * failure output names the case. Accepted input is compared with its normalised value, and refused
 * input with an empty optional or an exact error text. The scan test writes small files into a
 * temporary directory because scans are built from file references.
 */
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/domain/Scan.h"
#include "features/scanning/infrastructure/SupabaseTemplateRepository.h"

#include "fakes/FakeFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::scanning;
using tempfiles::FileExtensionType;

TEST(SurveyCopyUidTest, AcceptsOnlyCanonicalNonNilUuids)
{
    // The braced entry is 36 characters long, the same as a canonical UUID (1 + 34 + 1), so a
    // length check alone would let it through. The 35, 37 and undashed 32 character texts fail on
    // length, and the one ending in "g" fails on its last digit.
    const struct
    {
        std::optional<QString> text;
        // The lower-case form that value() must return, or nullopt when the text has to be
        // refused.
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
        // A mismatch has to stop the test here: once both sides agree on having a value,
        // dereferencing c.expected below is valid whenever parsed is set. A missing input is
        // printed as "null".
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text.value_or("null").toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->value(), *c.expected);
        }
    }
    // Spelling in capitals must not make a second identity. Two empty optionals would also compare
    // equal, but the table has already shown that both spellings parse.
    EXPECT_EQ(SurveyCopyUid::tryParse(QStringLiteral("6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B")),
              SurveyCopyUid::tryParse(QStringLiteral("6f1c2a8e-3b4d-4e5f-9a0b-1c2d3e4f5a6b")));
}

TEST(ScannerErrorsTest, TextsAndDetails)
{
    const struct
    {
        AppErrorPtr error;
        const char* message;
        // nullopt demands that details() is absent, which is not the same as an empty text. Errors
        // built with an identifier put it behind a label, such as "copyUid: c1", while others pass
        // their argument through unchanged.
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
        // The literals hold Polish letters in UTF-8, so they are converted explicitly before the
        // comparison. The class name in the output tells which row failed.
        EXPECT_EQ(c.error->displayMessage(), QString::fromUtf8(c.message)) << c.error->className().toStdString();
        EXPECT_EQ(c.error->details(), c.details) << c.error->className().toStdString();
        // Holds for the whole table: a caller that repeats work on transient errors must not
        // repeat it for these.
        EXPECT_FALSE(c.error->isTransient());
    }
}

TEST(ScanTest, InitialCopyWithAndMarks)
{
    QTemporaryDir dir;
    fakes::DiskFileRepository files(dir.path());
    // Both files hold the same byte "x" and differ only in their declared type. PngRef therefore
    // decides by the type and not by the content: notSpecific throws, png is accepted.
    const auto jpeg = files.write("x", FileExtensionType::notSpecific);
    const auto png = files.write("x", FileExtensionType::png);

    EXPECT_THROW(PngRef::fromFileRef(jpeg), std::invalid_argument);
    // Two scans of one file get different ids, so identity belongs to the scan and not to the file
    // it came from.
    const auto a = Scan::initial(jpeg);
    const auto b = Scan::initial(jpeg);
    EXPECT_NE(a->id(), b->id());
    EXPECT_TRUE(std::holds_alternative<ScanInitial>(a->status()));

    // The with... methods return a new object and leave the receiver as it was. The id is carried
    // over, which is what sameScan relies on after the page number and PNG have changed.
    const auto withPng = a->withReading(PngRef::fromFileRef(png), 2, std::nullopt);
    EXPECT_TRUE(withPng->sameScan(*a));
    EXPECT_TRUE(withPng->pngRef().has_value());
    EXPECT_EQ(withPng->pageNumber(), 2);
    // Passing nullopt here means "remove the PNG", not "leave it alone". The page number 2 read
    // earlier has to survive the removal.
    const auto cleared = withPng->withPngRef(std::nullopt);
    EXPECT_FALSE(cleared->pngRef().has_value());
    EXPECT_EQ(cleared->pageNumber(), 2);

    MatchedAnswers answers;
    answers.answers = {{"a1", {}, true, AnswerOnScanType::option, std::nullopt},
                       {"a2", {}, false, AnswerOnScanType::option, std::nullopt}};
    // An unknown answer uid is no error: the result is a copy whose answers are as before, with no
    // mark state added.
    const auto unchanged = answers.withAnswerMark("nope", {true, true, true});
    EXPECT_EQ(unchanged.answers[0].isMark, true);
    EXPECT_FALSE(unchanged.answers[0].markState);
    // The first member of the state also becomes the answer's isMark, so {nullopt, true, true}
    // turns a1 from true to undecided while the full state is kept in markState. The neighbour a2
    // must stay false.
    const auto cleared2 = answers.withAnswerMark("a1", {std::nullopt, true, true});
    EXPECT_EQ(cleared2.answers[0].isMark, std::nullopt);
    EXPECT_EQ(cleared2.answers[0].markState, (AnswerMarkState{std::nullopt, true, true}));
    EXPECT_EQ(cleared2.answers[1].isMark, false);
}

TEST(TemplateStructureReplyTest, EveryCheckedFieldOfQuestionsAndAnswersIsChecked)
{
    using nlohmann::ordered_json;
    // Builds a valid reply and lets the caller spoil one part of it, so that a case states only
    // its difference from a good row.
    const auto row = [](const std::function<void(ordered_json & question, ordered_json & answer)>& change) {
        // Coordinates come both as numbers and as text. "20" for y1 must arrive as 20.0, which is
        // checked on the parsed box below.
        ordered_json answer = {{"uid", "a1"},
                               {"content", "Tak"},
                               {"x1", 10.5},
                               {"y1", "20"},
                               {"x2", 30},
                               {"y2", 40},
                               {"question_uid", "q1"},
                               {"created_at", "2026-12-18T10:15:30.123456+00:00"},
                               {"assigned_value", nullptr},
                               {"answer_number", 1}};
        ordered_json question = {{"uid", "q1"},           {"content", nullptr},
                                 {"page_index", "0"},     {"question_number", 0},
                                 {"template_uid", "t1"},  {"created_at", "2026-12-18T10:15:30+00:00"},
                                 {"type", "multiNumeric"}};
        // Has to run before the answer is placed in the question: the JSON array takes a copy, so
        // a later change to answer would not reach the reply.
        change(question, answer);
        question["answers"] = ordered_json::array({answer});
        return ordered_json{{"short_uid", "AB12"},
                            {"uid", "t1"},
                            {"survey_type", "standard"},
                            {"questions", ordered_json::array({question})}};
    };
    // The unchanged row must parse first. Otherwise the failures below could come from the base
    // row and not from the one field that each case alters.
    const auto structure = SupabaseTemplateRepository::parseStructure(row([](auto&, auto&) {}));
    ASSERT_EQ(structure.answers.size(), 1);
    EXPECT_EQ(structure.answers[0].box.topLeft.y, 20.0);

    const struct
    {
        const char* name;
        std::function<void(ordered_json&, ordered_json&)> change;
        // Compared with what() in full, so the field name, the offending value and its JSON type
        // are all part of the expectation. An erased key is reported like a null, as in "got:
        // null" for created_at.
        const char* error;
    } cases[] = {
        {"question without created_at", [](auto& q, auto&) { q.erase("created_at"); },
         "Expected non-null DateTime value, got: null"},
        {"question content a number", [](auto& q, auto&) { q["content"] = 5; },
         "Expected text or null for content, got: 5 (number)"},
        {"question template_uid a list", [](auto& q, auto&) { q["template_uid"] = ordered_json::array(); },
         "Expected text or null for template_uid, got: [] (array)"},
        {"answer without question_uid", [](auto&, auto& a) { a.erase("question_uid"); },
         "Expected text for question_uid"},
        {"answer created_at not a date", [](auto&, auto& a) { a["created_at"] = "yesterday"; },
         "Expected non-null DateTime value, got: \"yesterday\""},
        {"answer created_at a number", [](auto&, auto& a) { a["created_at"] = 7; },
         "Cannot convert to DateTime: 7 (number)"},
        {"assigned_value not a number", [](auto&, auto& a) { a["assigned_value"] = "abc"; }, "Invalid double: abc"},
        {"assigned_value a flag", [](auto&, auto& a) { a["assigned_value"] = true; },
         "Cannot convert to double: true (boolean)"},
        {"answer_number a flag", [](auto&, auto& a) { a["answer_number"] = false; },
         "Cannot convert to int: false (boolean)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            SupabaseTemplateRepository::parseStructure(row(c.change));
            // Reached only when parsing returned normally. Without it, a field that is no longer
            // checked would let its case pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
    // None and unparsable texts are no error where the field is optional.
    const auto lenient = SupabaseTemplateRepository::parseStructure(row([](auto& q, auto& a) {
        // Shows where the leniency ends. A missing content counts as null and "2.5" is read as a
        // number. The unparsable answer_number "first" is tolerated, whereas the unparsable
        // assigned_value "abc" above is an error.
        q.erase("content");
        a["assigned_value"] = "2.5";
        a["answer_number"] = "first";
    }));
    EXPECT_EQ(lenient.answers.size(), 1);
}
