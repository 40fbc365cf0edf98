// The live preview's round trip for a 40-question, four-page form: the port's preview, the document
// loaded from memory and the first page drawn at the preview column's size.

#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/CreatorPreview.h"
#include "features/creator/infrastructure/PlenkoPdfPort.h"

#include <veskar/async/BlockingWait.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace veskar::creator;

// Builds a fixed mix by the last digit of i: 4 open questions (9, 19, 29, 39), 4 numeric ones (4,
// 14, 24, 34) and 32 with four coded labels each.
PreviewInputs fortyQuestions()
{
    PreviewInputs inputs;
    inputs.title = QStringLiteral("**Ankieta** satysfakcji pacjenta");
    inputs.description = QStringLiteral("Prosimy o zaznaczenie jednej odpowiedzi w każdym pytaniu.");
    for (int i = 0; i < 40; ++i) {
        QuestionUi q;
        q.uid = QStringLiteral("q%1").arg(i);
        q.position = i + 1;
        q.text = QStringLiteral("%1. Jak ocenia Pan/Pani __jakość__ opieki na oddziale?").arg(i + 1);
        if (i % 10 == 9) {
            q.type = QuestionType::open;
        } else if (i % 10 == 4) {
            q.type = QuestionType::multiNumeric;
            q.answers = numericRangeAnswers(1, 5);
            q.answerLayout = AnswerLayout::horizontal;
        } else {
            q.type = QuestionType::multiLabelWithCode;
            q.answerLayout = AnswerLayout::horizontal;
            // Serves as both position and code, so the labels get 1 to 4 in order.
            int code = 1;
            for (const char* label : {"Bardzo dobrze", "Dobrze", "Źle", "Trudno powiedzieć"}) {
                // The labels hold Polish letters outside Latin-1, so they have to be read as
                // UTF-8.
                q.answers.append(AnswerUi::create(code, QString::fromUtf8(label), code));
                ++code;
            }
        }
        inputs.questions.append(q);
    }
    return inputs;
}

void BM_PreviewRoundTripFortyQuestions(benchmark::State& state)
{
    PlenkoPdfPort port;
    // Built once outside the loop, so making the input is not part of the measured time.
    const TemplateContent content = previewContent(fortyQuestions());
    int pages = 0;
    for (auto _ : state) {
        auto made = veskar::async::blockingWait(port.preview(content, std::nullopt));
        if (!made) {
            state.SkipWithError("preview failed");
            return;
        }
        // The buffer is declared before the document that reads from it, so it is destroyed after
        // it. setData() comes before open(), because QBuffer ignores new data while open.
        QBuffer buffer;
        buffer.setData(made->pdfBytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        pages = document.pageCount();
        // The column's width at 1280 x 800, the page at its aspect ratio, on white.
        const QSize size(480, 679);
        QImage page(size, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.drawImage(0, 0, document.render(0, size));
        // Ends the drawing before the pixels are read below, so the measured pass includes all of
        // it.
        painter.end();
        benchmark::DoNotOptimize(page.constBits());
    }
    state.counters["pages"] = pages;
}
// Ten repetitions are run, but only their aggregates, such as mean and median, are reported.
BENCHMARK(BM_PreviewRoundTripFortyQuestions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, since that is when Qt picks its platform
    // plugin; with "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
