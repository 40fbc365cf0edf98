// Times the response export on a synthetic snapshot in the backend functions' JSON shape: 5,000 scanned
// pages of 60 closed questions with 5 answers each (1.5 M recorded marks).
//
//     responseexport_bench [--out DIR]     keeps the written files in DIR

#include "features/exports/domain/ResponseExportBuilder.h"
#include "features/exports/infrastructure/ResponseExportDtos.h"
#include "features/exports/infrastructure/ResponseExportEncoding.h"
#include "features/exports/infrastructure/SupabaseResponseExportRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

using namespace veskar::exports;

namespace {

// These sizes set the load: 5000 x 60 x 5 gives 1,500,000 marks. `kPages` must stay a multiple of
// `kMarkBatchSize`, because each reply covers a full batch and a mark for a page outside the
// manifest makes the build fail.
constexpr int kPages = 5000;
constexpr int kQuestions = 60;
constexpr int kAnswers = 5;

// Builds a 36-character id in UUID layout, which fits the buffer with its terminator. For example
// ('a', 3, 2) gives a0000003-0000-4000-8000-000000000002. The kind letter keeps pages, questions
// and answers with the same numbers apart.
std::string uid(char kind, int a, int b = 0)
{
    char text[40];
    std::snprintf(text, sizeof text, "%c%07d-0000-4000-8000-%012d", kind, a, b);
    return text;
}

// Builds a one-page standard template, so every scanned page holds all the questions and no page
// carries a copy uid. The answer uids come from the same `uid` calls as in `marksReply`; both must
// change together or the marks no longer match the definitions.
std::string manifestReply()
{
    Json manifest = {{"template_uid", uid('t', 1)},
                     {"short_uid", "BENCH01"},
                     {"title", "Ankieta **wypisowa**"},
                     {"survey_type", "standard"},
                     {"page_count", 1}};
    Json questions = Json::array();
    for (int q = 0; q < kQuestions; ++q) {
        Json answers = Json::array();
        for (int a = 1; a <= kAnswers; ++a)
            answers.push_back({{"uid", uid('a', q, a)},
                               {"number", a},
                               {"content", "Odpowiedź " + std::to_string(a)},
                               {"assigned_value", a}});
        questions.push_back({{"uid", uid('q', q)},
                             {"number", q},
                             {"page_index", 0},
                             {"content", "Pytanie " + std::to_string(q + 1)},
                             {"is_open", false},
                             {"answers", answers}});
    }
    manifest["questions"] = questions;
    Json pages = Json::array();
    for (int p = 0; p < kPages; ++p)
        pages.push_back({{"uid", uid('p', p)},
                         {"copy_uid", nullptr},
                         {"page_index", 0},
                         {"jos", "Kardiologia"},
                         {"measured_at", "2026-03-10T10:00:00"},
                         {"in_selected_period", true}});
    manifest["pages"] = pages;
    return manifest.dump();
}

/// The page-answer reply of one call, as the backend sends it for 100 pages.
std::string marksReply(int firstPage, int pageCount)
{
    // Each question gets exactly one marked answer, and the choice moves with page and question:
    // page 0, question 3 marks answer 4, page 1, question 3 marks answer 5. A mark is sent for the
    // unmarked answers too, since a question with fewer marks than answers would count as a
    // missing detection.
    Json marks = Json::array();
    for (int p = firstPage; p < firstPage + pageCount; ++p)
        for (int q = 0; q < kQuestions; ++q)
            for (int a = 1; a <= kAnswers; ++a)
                marks.push_back({{"scan_page_uid", uid('p', p)},
                                 {"answer_uid", uid('a', q, a)},
                                 {"is_marked", (p + q) % kAnswers + 1 == a},
                                 {"tags", Json::array()}});
    return marks.dump();
}

// Linux gives `ru_maxrss` in kilobytes, hence the division. The value is the highest use since the
// process began and never falls, so later readings include the earlier steps.
long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Does nothing without a folder, so a plain run only prints its timings. Calls sit after the
// timing is printed, which keeps disk writes out of the figures.
void keep(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype outAt = arguments.indexOf(QStringLiteral("--out"));
    // `value` yields an empty string when --out is the last argument, and then no files are kept.
    const QString out = outAt >= 0 ? arguments.value(outAt + 1) : QString();
    if (!out.isEmpty())
        QDir().mkpath(out);

    const std::string manifestText = manifestReply();
    std::printf("snapshot: %d pages x %d questions x %d answers, replies of %d pages\n", kPages, kQuestions, kAnswers,
                kMarkBatchSize);

    // Only the reading is timed: each reply text is made just before, as if it had just arrived.
    QElapsedTimer timer;
    timer.start();
    const ResponseExportSource source = ResponseExportDto::fromJson(Json::parse(manifestText)).toEntity();
    qint64 parsed = timer.elapsed();
    QList<ExportMark> marks;
    for (int p = 0; p < kPages; p += kMarkBatchSize) {
        const std::string reply = marksReply(p, kMarkBatchSize);
        timer.restart();
        marks.append(exportMarksFromText(reply));
        // Adds up the parsing of all replies; the timer restarts after each reply is generated, so
        // generation is not counted.
        parsed += timer.elapsed();
    }
    timer.restart();
    const ResponseExportDocument document = ResponseExportBuilder::build(source, source.pages, marks);
    const qint64 built = timer.elapsed();
    std::printf("parse %lld ms, build %lld ms, parse and build %lld ms (%lld marks), peak RSS so far %ld MB\n", parsed,
                built, parsed + built, qint64(marks.size()), peakRssMb());

    timer.restart();
    // The two single-table runs encode the same table, so their times compare the formats alone.
    const QByteArray xlsx =
        encodeResponseExportTables({{document.responses()}, ResponseExportFormat::xlsx, ResponseExportScope::results});
    std::printf("xlsx (Wyniki, dimension rewrite included) %lld ms, %.1f MB\n", timer.elapsed(),
                double(xlsx.size()) / 1e6);
    keep(out, QStringLiteral("Wyniki.xlsx"), xlsx);

    timer.restart();
    const QByteArray csv =
        encodeResponseExportTables({{document.responses()}, ResponseExportFormat::csv, ResponseExportScope::results});
    std::printf("csv (Wyniki) %lld ms, %.1f MB\n", timer.elapsed(), double(csv.size()) / 1e6);
    keep(out, QStringLiteral("Wyniki.csv"), csv);

    timer.restart();
    // Takes all the document's tables, unlike the runs above, so its time covers more data.
    const QByteArray zip =
        encodeResponseExportTables({document.tables, ResponseExportFormat::csv, ResponseExportScope::fullData});
    std::printf("zip of four CSV files %lld ms, %.1f MB\n", timer.elapsed(), double(zip.size()) / 1e6);
    keep(out, QStringLiteral("Dane.zip"), zip);

    std::printf("peak RSS %ld MB\n", peakRssMb());
    return 0;
}
