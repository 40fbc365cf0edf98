/*
 * Checks two conversions of the Supabase repositories without a network call: reading the short
 * uid from a reply and building the insert parameters from a payload. Replies are literal JSON, so
 * a rejected shape shows up as an exception. The parameters are compared as serialized text with a
 * stored fixture, which makes member order and number format part of what is tested.
 */
#include "features/creator/infrastructure/SupabaseCreatorRepositories.h"

#include "core/AppError.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;
using nlohmann::ordered_json;

TEST(CreatorRepositoriesTest, ShortUidReplies)
{
    struct Case
    {
        const char* name;
        const char* reply;
        const char* expected;
    };
    // A number counts only inside the object: {"get_next_short_uid":42} gives "42", while a bare
    // 42 is refused. A null expected marks a reply that must throw.
    const Case cases[] = {
        {"text", R"("K7M2QX")", "K7M2QX"},
        {"object with text", R"({"get_next_short_uid":"AB2345"})", "AB2345"},
        {"object with number", R"({"get_next_short_uid":42})", "42"},
        {"bare number", "42", nullptr},
        {"object without the member", R"({"other":"x"})", nullptr},
        {"object with null", R"({"get_next_short_uid":null})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = ordered_json::parse(c.reply);
        if (c.expected) {
            EXPECT_EQ(readShortUid(reply), QString::fromLatin1(c.expected));
            continue;
        }
        // Returning normally is the failure here. An exception of another type is not caught, so
        // it fails the test too.
        try {
            (void)readShortUid(reply);
            ADD_FAILURE() << "accepted";
        } catch (const UnexpectedError& e) {
            EXPECT_EQ(e.details(),
                      std::optional<QString>(QStringLiteral("Unexpected response from get_next_short_uid")));
        }
    }
}

TEST(CreatorRepositoriesTest, PublishParametersByteForByte)
{
    TemplateInsertPayload payload;
    payload.title = QStringLiteral("Ankieta **wypisowa**");
    payload.surveyType = templates::SurveyType::linkedPages;
    payload.qrPlacements = {{0, 210, 297, 18, 7, 26, 26}, {1, 210, 297, 18, 7, 26, 26}};
    // The sample mixes whole and fractional numbers, codes 0 and -1, and a question with an empty
    // answer list.
    payload.questions = {
        {QStringLiteral("Skala"),
         0,
         0,
         QuestionType::multiNumeric,
         {{QStringLiteral("1"), 1, 10.5, 20, 30.25, 40}, {QStringLiteral("2"), 2, 50.5, 20, 70.25, 40}}},
        {QStringLiteral("Czy?"),
         1,
         1,
         QuestionType::multiLabelWithCode,
         {{QStringLiteral("Tak"), 1, 1, 2, 3, 4}, {QStringLiteral("Nie"), 0, 5, 2, 7, 4}}},
        {QStringLiteral("Uwagi"),
         1,
         2,
         QuestionType::open,
         {{QStringLiteral("OPEN-QUESTION"), -1, 212.5, 600, 2315, 1072.5}}},
        {QStringLiteral("Bez odpowiedzi"), 1, 3, QuestionType::multiLabelWithCode, {}},
    };
    const QString path =
        templateFilePath(QStringLiteral("a0000000-0000-4000-8000-00000000000a"), QStringLiteral("ABC234"));
    QFile fixture(QStringLiteral(CREATOR_FIXTURES_DIR "/insert_template_params.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // dump() without an indent gives compact text and ordered_json keeps insertion order. Only
    // whitespace at the ends of the fixture, such as a final newline, is forgiven.
    EXPECT_EQ(QByteArray::fromStdString(templateInsertParams(payload, QStringLiteral("ABC234"), path).dump()),
              fixture.readAll().trimmed());
}
