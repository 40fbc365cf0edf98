// Generation time of a 40-question form that runs over several pages.
#include "plenko/SurveyPdf.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

namespace {

plenko::Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

plenko::KvSurvey fortyQuestions()
{
    using namespace plenko;
    KvSurvey survey{"**Ankieta** satysfakcji pacjenta", "Prosimy o zaznaczenie jednej odpowiedzi w każdym pytaniu.",
                    KvSurveyType::standard, {}};
    for (int i = 0; i < 40; ++i) {
        KvQuestion question;
        question.id = "q" + std::to_string(i);
        question.title = std::to_string(i + 1) + ". Jak ocenia Pan/Pani __jakość__ opieki na oddziale?";
        if (i % 8 == 7) {
            question.type = KvQuestionType::textLong;
        } else {
            question.type = KvQuestionType::radio;
            question.optionsLayout = i % 2 ? KvOptionsLayout::horizontal : KvOptionsLayout::vertical;
            for (const char* label : {"Bardzo dobrze", "Dobrze", "Źle", "Trudno powiedzieć"})
                question.options.push_back({label, nullptr});
        }
        survey.questions.push_back(question);
    }
    return survey;
}

void BM_GenerateFortyQuestionForm(benchmark::State& state)
{
    const plenko::KaviraResources resources{readFile(PLENKO_FONTS_DIR "/Ubuntu-Regular.ttf"),
                                            readFile(PLENKO_FONTS_DIR "/Ubuntu-Bold.ttf"), std::nullopt};
    const plenko::KvSurvey survey = fortyQuestions();
    int pages = 0;
    for (auto _ : state) {
        const auto result = plenko::generateSurveyPdf(std::chrono::system_clock::now(), resources, survey, "bench");
        pages = result.pageCount;
        benchmark::DoNotOptimize(result.pdf.data());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_GenerateFortyQuestionForm)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
