// Generation time of a 40-question form that runs over several pages.
#include "plenko/SurveyPdf.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace {

// Reads to the end of the stream in binary mode, so the font bytes arrive unchanged. A path that
// cannot be opened gives an empty result here, not an error.
plenko::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `long` mixes vertical option lists and large text boxes (about seven pages); otherwise most
// questions are one-line option rows with a few rating and short text questions (four pages).
plenko::KvSurvey fortyQuestions(bool longQuestions)
{
    using namespace plenko;
    KvSurvey survey{"**Ankieta** satysfakcji pacjenta",
                    "Prosimy o zaznaczenie jednej odpowiedzi w każdym pytaniu.",
                    KvSurveyType::standard,
                    {}};
    // With longQuestions, i % 8 == 7 makes questions 7, 15, 23, 31 and 39 large text boxes and
    // leaves 35 radio questions. Without it there are 4 short texts, 4 ratings and 32 radio
    // questions.
    for (int i = 0; i < 40; ++i) {
        KvQuestion question;
        question.id = "q" + std::to_string(i);
        question.title = std::to_string(i + 1) + ". Jak ocenia Pan/Pani __jakość__ opieki na oddziale?";
        if (longQuestions && i % 8 == 7) {
            question.type = KvQuestionType::textLong;
        } else if (!longQuestions && i % 10 == 9) {
            question.type = KvQuestionType::textShort;
        } else if (!longQuestions && i % 10 == 4) {
            question.type = KvQuestionType::rating;
        } else {
            question.type = KvQuestionType::radio;
            // The condition groups as (!longQuestions || i % 2), so the short form is all
            // horizontal and the long form alternates: even i vertical, odd i horizontal.
            question.optionsLayout = !longQuestions || i % 2 ? KvOptionsLayout::horizontal : KvOptionsLayout::vertical;
            for (const char* label : {"Bardzo dobrze", "Dobrze", "Źle", "Trudno powiedzieć"})
                question.options.push_back({label, nullptr});
        }
        survey.questions.push_back(question);
    }
    return survey;
}

void generateForm(benchmark::State& state, bool longQuestions)
{
    // Fonts and survey are prepared before the loop, which keeps disk reads and survey building
    // out of the measured time. PLENKO_FONTS_DIR must be a string literal, as it is joined to the
    // file name by literal concatenation.
    const plenko::KaviraResources resources{readFile(PLENKO_FONTS_DIR "/Ubuntu-Regular.ttf"),
                                            readFile(PLENKO_FONTS_DIR "/Ubuntu-Bold.ttf"), std::nullopt};
    const plenko::KvSurvey survey = fortyQuestions(longQuestions);
    int pages = 0;
    for (auto _ : state) {
        const auto result = plenko::generateSurveyPdf(std::chrono::system_clock::now(), resources, survey, "bench");
        pages = result.pageCount;
        // Stops the optimiser from discarding the PDF as an unused result.
        benchmark::DoNotOptimize(result.pdf.data());
    }
    // Page count of the last iteration, shown beside the time so that a layout change which alters
    // the amount of work is noticed.
    state.counters["pages"] = pages;
}

void BM_GenerateFortyQuestionsFourPages(benchmark::State& state)
{
    generateForm(state, false);
}
void BM_GenerateFortyLongQuestionsSevenPages(benchmark::State& state)
{
    generateForm(state, true);
}
BENCHMARK(BM_GenerateFortyQuestionsFourPages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GenerateFortyLongQuestionsSevenPages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
