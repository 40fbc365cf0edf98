// chartpdf_editor_bench: the chart report editor of a 60-question report at 1280 x 720 (offscreen),
// driven the way a user drives it: all questions marked, a period typed into the date fields, the
// shared change applied. Prints the time of each keystroke in the date fields and the longest stall
// of the UI thread during each shared change.
//   chartpdf_editor_bench [--questions N] [--runs R] [--reply-ms MS]
//
// The counts come from an in-memory repository that answers each query after MS milliseconds (40 by
// default, about what one chart's counts take from the local backend): the bench measures the
// editor, not the backend.

#include "features/chart_report/ChartReportWiring.h"
#include "features/chart_report/presentation/ChartPdfEditor.h"
#include "features/chart_report/presentation/ChartPdfQuestionDataPanel.h"
#include "features/chart_report/presentation/ChartPdfScreensWiring.h"
#include "features/survey_results/ResultsWiring.h"

#include <veskar/async/Sleep.h>
#include <veskar/di/Container.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>

using namespace veskar;
using namespace veskar::chartreport;

namespace {

// Both settings are read by the in-memory repositories at the time of a call, so main parses the
// arguments before it creates the page.
int g_questions = 60;
int g_replyMs = 40;

// Serves one template whose questions are all closed, so each of them becomes a page of the
// report. Its uids have to agree with those DelayedMarks makes up.
class MemoryTemplates final : public results::TemplateRepository
{
public:
    QCoro::Task<Result<QList<results::Template>>> fetchTemplates() override
    {
        results::Template t{QStringLiteral("tpl-bench"),
                            QStringLiteral("BENCH1"),
                            QStringLiteral("Badanie **satysfakcji** pacjentów"),
                            true,
                            {},
                            {}};
        for (int i = 0; i < g_questions; ++i) {
            results::Question q{QStringLiteral("q%1").arg(i),
                                QStringLiteral("Jak oceniasz **obsługę** w punkcie %1 naszego szpitala?").arg(i + 1),
                                i,
                                results::QuestionResponseType::closed,
                                {},
                                false};
            // Answer 2 of question 3 gets the uid "q3a2". DelayedMarks appends the same "a2" to
            // the question's uid; if the two schemes drifted apart, the counts would join to
            // nothing and show as 0.
            for (int a = 1; a <= 5; ++a)
                q.answers << results::Answer{QStringLiteral("q%1a%2").arg(i).arg(a),
                                             QStringLiteral("Odpowiedź %1").arg(a), a, std::nullopt};
            t.questions << q;
        }
        co_return QList<results::Template>{t};
    }
    QCoro::Task<Result<QList<results::Jos>>> fetchJosList(QString) override
    {
        co_return QList<results::Jos>{{QStringLiteral("J1"), QStringLiteral("Kardiologia")},
                                      {QStringLiteral("J2"), QStringLiteral("Chirurgia")},
                                      {QStringLiteral("J3"), QStringLiteral("Pediatria")},
                                      {QStringLiteral("J4"), QStringLiteral("Neurologia")}};
    }
    QCoro::Task<Result<QList<results::ScanDate>>> fetchScanDates() override { co_return QList<results::ScanDate>(); }
    QCoro::Task<Result<QList<results::TemplateScanCount>>> fetchScanCountsByPeriod() override
    {
        co_return QList<results::TemplateScanCount>();
    }
};

// Stands in for the backend with a fixed delay per query. Queries started together also sleep
// together, so a group of four takes about one delay, not four.
class DelayedMarks final : public results::AnswerMarkCountRepository
{
public:
    // Goes up when a query starts, before its delay, so main can tell that a change has reached
    // the repository while the replies are still due.
    int queries = 0;
    QCoro::Task<Result<QList<results::AnswerMarkCount>>> fetchAnswerMarkCounts(QString questionUid,
                                                                               results::MarkCountQuery query) override
    {
        ++queries;
        co_await async::sleep(std::chrono::milliseconds(g_replyMs));
        // Makes the counts depend on the period's first day, so a refetch brings new numbers to
        // draw. Answer 1 has (7 + 0) % 23 + 1 = 8 without a start date and 9 for a period starting
        // on the 1st.
        const int shift = query.dateStart ? query.dateStart->day() : 0;
        QList<results::AnswerMarkCount> counts;
        // The text is left empty because pages take it from the template's answers, not from the
        // reply.
        for (int a = 1; a <= 5; ++a)
            counts << results::AnswerMarkCount{questionUid + QStringLiteral("a%1").arg(a),
                                               {},
                                               (a * 7 + shift) % 23 + 1};
        co_return counts;
    }
    QCoro::Task<Result<QList<results::QuarterAnswerMarkCounts>>> fetchQuarterlyAnswerMarkCounts(QString) override
    {
        co_return QList<results::QuarterAnswerMarkCounts>();
    }
};

// CPU time of the calling thread alone, in milliseconds; time spent waiting or in other threads
// does not count. The UI thread has to call it for the stall figures to mean anything.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

/// The longest gap between turns of the event loop while it runs, and the CPU time the UI thread
/// spent inside that gap: on a shared machine a gap can be mostly waiting for a core.
class StallMeter
{
public:
    // The meter sees the event loop from inside: a 1 ms timer that fires late shows how long the
    // loop was held up.
    StallMeter()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    // Resets the results of the previous run, so one meter serves all runs. The clocks are set
    // before the ticker starts, which makes the first gap count from here.
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_cpu = threadCpuMs();
        m_since.start();
        m_ticker.start();
    }
    // The extra tick closes the gap still open, so a stall lasting right up to this call is
    // counted too.
    std::pair<qint64, double> stop()
    {
        tick();
        m_ticker.stop();
        return {m_longest, m_longestCpu};
    }

private:
    void tick()
    {
        // Reading and restarting in one step leaves no time between two gaps. Ticks at 1, 2 and 40
        // ms give gaps of 1, 1 and 38.
        const qint64 gap = m_since.restart();
        const double cpu = threadCpuMs();
        // The CPU time is stored together with its gap, so the pair describes one and the same
        // stall. Of two equal gaps the earlier one stays.
        if (gap > m_longest) {
            m_longest = gap;
            m_longestCpu = cpu - m_cpu;
        }
        // Moved on at each tick, not just at a new longest gap; otherwise the next difference
        // would span several gaps.
        m_cpu = cpu;
    }

    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    double m_longestCpu = 0;
    double m_cpu = 0;
};

// Turns the event loop until the condition holds; false means the time ran out. The condition is
// tested first, so one that already holds succeeds without a turn. The limit is checked between
// turns, so a single long event can overrun it.
template<typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Returns at once when nothing is pending, so the loop polls instead of sleeping. Its own
        // CPU time therefore goes into the thread's total.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Sends every pending show, layout and paint, as a frame would.
void settle()
{
    // Handling a show or a layout can post further events, so one pass may leave a paint pending;
    // three passes give such follow-ups a turn.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Searches the whole tree below the root and gives null when no child has that name and type; the
// callers check for it.
template<typename T>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Takes a copy, so the caller's order survives the sort. An even number of values gives the upper
// of the middle two: 1, 2, 3, 4 yields 3.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// With CHARTPDF_BENCH_TRACE=1, every event that takes over 15 ms is printed with its receiver.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!m_trace)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        // Put together before the event is delivered, because the handler may delete the receiver.
        const QByteArray name =
            receiver->metaObject()->className() + QByteArrayLiteral(" ") + receiver->objectName().toUtf8();
        const bool done = QApplication::notify(receiver, event);
        if (timer.elapsed() > 15 && ++m_depth == 1)
            std::fprintf(stderr, "  event %d to %s: %lld ms\n", type, name.constData(), timer.elapsed());
        m_depth = 0;
        return done;
    }

private:
    // Read once at construction; without the variable, events go straight through and are not
    // timed.
    bool m_trace = qEnvironmentVariableIntValue("CHARTPDF_BENCH_TRACE") == 1;
    int m_depth = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object exists, since the platform is chosen in its constructor.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TracingApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    // Each option takes the next argument as its value, and the extra ++i keeps that value from
    // being read as an option. An option at the end without a value is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--questions"))
            g_questions = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--reply-ms"))
            g_replyMs = args[++i].toInt();
    }

    // The overrides have to be in place before the page is created, as it gets its repositories
    // from this container. Being declared earlier, the container also outlives the page.
    di::Container container;
    auto templates = std::make_shared<MemoryTemplates>();
    auto marks = std::make_shared<DelayedMarks>();
    container.overrideWith(results::templateRepositoryProvider,
                           [templates](di::Ref&) -> std::shared_ptr<results::TemplateRepository> { return templates; });
    container.overrideWith(results::answerMarkCountRepositoryProvider,
                           [marks](di::Ref&) -> std::shared_ptr<results::AnswerMarkCountRepository> { return marks; });

    // The opening time includes the replies' delays: 60 questions in groups of four at 40 ms each
    // spend at least 15 × 40 = 600 ms waiting.
    QElapsedTimer opening;
    opening.start();
    std::unique_ptr<QWidget> page(createChartPdfPreviewPage(container, QStringLiteral("tpl-bench"),
                                                            results::SummaryPeriod::whole()));
    page->resize(1280, 720);
    page->show();
    ChartPdfEditor* editor = nullptr;
    // The editor is looked up again after each turn of the loop, because it appears only once the
    // report is ready. The assignment inside the condition keeps the pointer for the rest of main.
    if (!runUntil([&] { return (editor = page->findChild<ChartPdfEditor*>()) != nullptr; }, 60000)) {
        std::printf("the report did not open\n");
        return 1;
    }
    settle();
    std::printf("report of %d questions open: %lld ms (counts answered after %d ms each)\n", g_questions,
                opening.elapsed(), g_replyMs);

    auto* all = named<QAbstractButton>(editor, QStringLiteral("pdf-select-all"));
    if (all == nullptr) {
        std::printf("no \"Zaznacz wszystkie\"\n");
        return 1;
    }
    QElapsedTimer marking;
    marking.start();
    all->click();
    settle();
    std::printf("all %lld questions marked: %lld ms\n", qlonglong(editor->model()->marked().size()), marking.elapsed());

    // Keystrokes pool both fields over all runs, while the other three lists get one value per
    // run.
    QList<double> keystrokes;
    QList<double> stalls;
    QList<double> stallCpu;
    QList<double> applied;
    StallMeter meter;
    for (int run = 0; run < runs; ++run) {
        auto* data = editor->findChild<ChartPdfQuestionDataPanel*>();
        if (data == nullptr) {
            std::printf("no data panel\n");
            return 1;
        }
        // Toggling a section that is already open would close it and hide the fields, so later
        // runs leave it alone.
        if (!data->isOpen(ChartPdfQuestionDataPanel::Section::dates))
            data->toggleSection(ChartPdfQuestionDataPanel::Section::dates);
        settle();
        // Another period each run, so that every shared change refetches every question.
        const QString start = QStringLiteral("%1.01.2024").arg(run + 1, 2, 10, QLatin1Char('0'));
        // Run 1 types 01.01.2024 to 10.06.2024, run 2 types 02.01.2024 to 11.06.2024. The end day
        // starts at 10 and June has 30 days, so these are real dates for up to 21 runs.
        const QString end = QStringLiteral("%1.06.2024").arg(run + 10, 2, 10, QLatin1Char('0'));
        for (const auto& [field, value] : {std::pair{data->startField(), start}, std::pair{data->endField(), end}}) {
            field->setFocus();
            field->selectAll();
            // Empties the field so that the new date is typed from scratch; this key is not timed.
            QTest::keyClick(field, Qt::Key_Backspace);
            settle();
            for (QChar c : value) {
                QElapsedTimer key;
                key.start();
                QTest::keyClick(field, c.toLatin1());
                settle();
                // The settle before this line puts the layout and paint caused by the key into its
                // time. Ten characters in two fields make 20 values a run, 100 with the default
                // five runs.
                keystrokes << key.nsecsElapsed() / 1e6;
                if (qEnvironmentVariableIntValue("CHARTPDF_BENCH_TRACE") == 1 && keystrokes.last() > 16)
                    std::fprintf(stderr, "  key '%c' into %s -> \"%s\": %.1f ms\n", c.toLatin1(),
                                 qPrintable(field->objectName()), qPrintable(field->text()), keystrokes.last());
            }
        }
        // A click on a disabled button does nothing, so without this check the run would wait out
        // the full two minutes.
        auto* apply = named<QAbstractButton>(editor, QStringLiteral("pdf-apply-selected"));
        if (apply == nullptr || !apply->isEnabled()) {
            std::printf("run %d: the shared change cannot be applied\n", run + 1);
            return 1;
        }
        // The counter also holds the queries of the opening and of earlier runs; the difference
        // gives those of this change.
        const int queriesBefore = marks->queries;
        QElapsedTimer total;
        meter.start();
        total.start();
        // Clicked from the event loop, so the meter sees the click's own work as a stall too.
        QTimer::singleShot(0, apply, [apply] { apply->click(); });
        // The query count has to be part of the condition: until the queued click has run, nothing
        // is being applied and the message of the previous run may still stand, so the other two
        // tests could already pass.
        const bool done = runUntil(
            [&] {
                return marks->queries > queriesBefore && !editor->model()->isApplying()
                       && editor->model()->statusMessage().has_value();
            },
            120000);
        // Comes before the meter stops, so the layout and paint that follow the change can still
        // count as the longest stall.
        settle();
        const auto [stall, cpu] = meter.stop();
        if (!done) {
            std::printf("run %d: the shared change did not finish\n", run + 1);
            return 1;
        }
        stalls << double(stall);
        stallCpu << cpu;
        applied << double(total.elapsed());
        std::printf("run %d: %d refetches, applied in %lld ms, longest stall %lld ms (UI thread CPU in it %.0f ms)\n",
                    run + 1, marks->queries - queriesBefore, total.elapsed(), stall, cpu);
    }
    // Sorted in place so that the last entry is the slowest key.
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("date-field keystrokes with %d marked questions: median %.1f ms, slowest %.1f ms (%lld keys)\n",
                g_questions, median(keystrokes), keystrokes.isEmpty() ? 0.0 : keystrokes.last(),
                qlonglong(keystrokes.size()));
    // Each median is taken from its own list, so the CPU figure need not come from the same run as
    // the stall beside it.
    std::printf("shared change of %d questions: applied median %.0f ms, longest stall median %.0f ms (CPU %.0f ms), "
                "worst %.0f ms\n",
                g_questions, median(applied), median(stalls), median(stallCpu),
                *std::max_element(stalls.begin(), stalls.end()));
    return 0;
}
