// results-bench --server <localbase.json> [--pages N] [--email <e-mail>]   (with --email: password on standard input)
//
// Makes a fresh account on a running veskar-localbase (or, with --email, uses that account, making it
// when it does not sign in, so later runs skip the seed), puts in the seed library's benchmark data (one
// template of 60 questions: 3 open, 10 scales of 1..5, the rest yes/no; 4 units and N pages over 8
// quarters, every 20th page undated; one 300-dpi page image per page), then times the results data paths
// through the real repositories and state holders. Prints medians of 5 runs where a step repeats.

#include "features/survey_results/application/ClosedQuestionNotifier.h"
#include "features/survey_results/application/OpenQuestionNotifier.h"
#include "features/survey_results/application/ResultsNotifiers.h"
#include "features/survey_results/infrastructure/SupabaseOpenAnswerRepository.h"
#include "features/survey_results/infrastructure/SupabaseResultsRepositories.h"
#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/presentation/QuestionDetailsPage.h"
#include "features/survey_results/presentation/SurveyResultsPage.h"

#include "core/Utils.h"
#include "seed/BenchPages.h"
#include "seed/Seed.h"
#include "shared/notices/application/AppNotices.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/async/Sleep.h>
#include <veskar/backend/BackendClient.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

using namespace veskar;
using namespace veskar::results;
using veskar::async::blockingWait;

namespace {

[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "results-bench: %s\n", qPrintable(message));
    std::exit(1);
}

/// Waits on the event loop until `done` holds; returns the milliseconds it took.
double waitUntil(const std::function<bool()>& done, const QElapsedTimer& clock)
{
    while (!done())
        blockingWait(async::sleep(std::chrono::milliseconds(1)));
    return clock.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Called by the stall meter on every tick with the gap since the last one (set when tracing).
std::function<void(qint64 gapNs)> g_onTick;

/// CPU time the calling thread has used, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

/// The longest gap between ticks of a 5 ms timer: how long the event loop was blocked at most. Beside each
/// gap, the CPU time the UI thread spent in it: on a loaded machine a gap can be mostly waiting for a core.
class StallMeter : public QObject
{
public:
    struct Gap
    {
        qint64 wall = 0;
        qint64 cpu = 0;
    };

    StallMeter()
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            if (m_last) {
                const Gap gap{now - m_last, cpu - m_lastCpu};
                if (gap.wall > m_longest.wall)
                    m_longest = gap;
                if (gap.wall > m_phase.wall)
                    m_phase = gap;
                m_phaseBusiest = std::max(m_phaseBusiest, gap.cpu);
            }
            if (g_onTick)
                g_onTick(m_last ? now - m_last : 0);
            m_last = now;
            m_lastCpu = cpu;
        });
        m_timer.start(5);
    }
    double longestMs() const { return m_longest.wall / 1e6; }
    double longestCpuMs() const { return m_longest.cpu / 1e6; }
    /// The longest gap since the last call, for one phase, and the most CPU time spent in any of its gaps.
    std::pair<Gap, qint64> takePhase()
    {
        const auto phase = std::make_pair(m_phase, m_phaseBusiest);
        m_phase = {};
        m_phaseBusiest = 0;
        return phase;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    Gap m_longest;
    Gap m_phase;
    qint64 m_phaseBusiest = 0;
};

/// With RESULTS_BENCH_TRACE set, adds up the time events take, by event type and receiver class, so the
/// phases' stalls can be told apart (a stall is often many small events handled in one go).
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // The UI thread's events only: other threads (the network's, workers') deliver theirs here too.
        if (!m_trace || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const QString key = QStringLiteral("%1 %2 %3")
                                .arg(int(event->type()))
                                .arg(receiver->metaObject()->className(), receiver->objectName());
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        m_spent[key] += clock.nsecsElapsed();
        m_count[key] += 1;
        m_sinceTick[key] += clock.nsecsElapsed();
        if (clock.nsecsElapsed() > 25'000'000)
            std::fprintf(stderr, "trace:   one event took %.0f ms: %s\n", clock.nsecsElapsed() / 1e6, qPrintable(key));
        return done;
    }

    /// At each tick of the stall meter: a long gap names the event kinds handled in it.
    void tick(qint64 gapNs)
    {
        if (gapNs > 40'000'000) {
            std::fprintf(stderr, "trace:   a stall of %.0f ms held:", gapNs / 1e6);
            for (auto it = m_sinceTick.cbegin(); it != m_sinceTick.cend(); ++it) {
                if (it.value() > 2'000'000)
                    std::fprintf(stderr, " [%s %.0f ms]", qPrintable(it.key()), it.value() / 1e6);
            }
            std::fprintf(stderr, "\n");
        }
        m_sinceTick.clear();
    }

    /// Prints the event kinds that took over 10 ms in all since the last call.
    void report()
    {
        if (!m_trace)
            return;
        for (auto it = m_spent.cbegin(); it != m_spent.cend(); ++it) {
            if (it.value() > 10'000'000)
                std::fprintf(stderr, "trace:   %.0f ms in %d events %s\n", it.value() / 1e6, m_count.value(it.key()),
                             qPrintable(it.key()));
        }
        m_spent.clear();
        m_count.clear();
    }

private:
    bool m_trace = !qEnvironmentVariableIsEmpty("RESULTS_BENCH_TRACE");
    int m_depth = 0;
    QHash<QString, qint64> m_spent;
    QHash<QString, int> m_count;
    QHash<QString, qint64> m_sinceTick;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const auto option = [&](const QString& name, const QString& fallback) {
        const auto i = args.indexOf(QStringLiteral("--") + name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString serverPath = option("server", {});
    const int pages = option("pages", "5000").toInt();
    const int runs = std::max(1, option("runs", "5").toInt());
    if (serverPath.isEmpty() || pages < 20)
        die("usage: results-bench --server <localbase.json> [--pages N >= 20] [--email <e-mail>]");

    QFile file(serverPath);
    if (!file.open(QIODevice::ReadOnly))
        die("cannot read " + serverPath);
    const QJsonObject server = QJsonDocument::fromJson(file.readAll()).object();
    const QString dataDir = QFileInfo(serverPath).absolutePath();

    // A fresh account, so every figure covers this data alone; or a named one kept between runs.
    const QString reuseEmail = option("email", {});
    const QString email =
        reuseEmail.isEmpty() ? QStringLiteral("bench-%1@szpital-b.test").arg(generateUuid().left(8)) : reuseEmail;
    const QString password =
        reuseEmail.isEmpty() ? QStringLiteral("Bench-%1").arg(generateUuid().left(8)) : seed::readPasswordFromStdin();
    auto client = backend::BackendClient::create({QUrl(server.value("url").toString()),
                                                  server.value("anon_key").toString(), false});
    const auto signIn = [&] {
        try {
            blockingWait(client->signInWithPassword(email, password));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (reuseEmail.isEmpty() || !signIn()) {
        QProcess create;
        create.start(QStringLiteral(VESKAR_LOCALBASE_BIN), {"create-user", "--data", dataDir, email});
        create.write((password + '\n').toUtf8());
        create.closeWriteChannel();
        if (!create.waitForFinished(60000) || create.exitCode() != 0)
            die("create-user failed: " + QString::fromUtf8(create.readAllStandardError()));
        if (!signIn())
            die("cannot sign in as " + email);
    }

    // One template of 60 questions and N pages, made by the seed library as veskar-seed bench makes them.
    const seed::BenchPages seeded = [&] {
        try {
            return seed::seedBenchPages(seed::readLocalServer(serverPath), client, pages);
        } catch (const std::exception& e) {
            die(QString::fromUtf8(e.what()));
        }
    }();
    const QString templateUid = seeded.templateUid;
    const QString shortUid = seeded.templateShortUid;
    if (seeded.reused)
        std::printf("seed: %d pages kept from an earlier run\n", seeded.pages);
    else
        std::printf("seed: %d pages, %d answers a page; rows %.1f s, page images (%lld bytes each) %.1f s\n", pages,
                    147, seeded.rowsSeconds, static_cast<long long>(seeded.imageBytes), seeded.imagesSeconds);

    // Crop caches of every run, removed at the end once no worker writes into them any more.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        die("cannot make a temporary folder");
    StallMeter stalls;
    auto templateRepo = std::make_shared<SupabaseTemplateRepository>(client);
    auto marks = std::make_shared<SupabaseAnswerMarkCountRepository>(client);
    auto notices = std::make_shared<notices::AppNotices>();

    std::vector<double> ready, applied, firstChart, unitChange, periodChange, refs, cold, warm;
    std::vector<double> screenDashboard, screenPeriod, screenChart, screenChange, screenCrops;
    struct PhaseStall
    {
        double wall = 0; ///< the longest gap
        double cpu = 0;  ///< the UI thread's CPU time in that gap
        double busy = 0; ///< the most CPU time in any one gap
    };
    QMap<QString, PhaseStall> phaseStalls;
    const bool tracing = !qEnvironmentVariableIsEmpty("RESULTS_BENCH_TRACE");
    if (tracing)
        g_onTick = [&app](qint64 gapNs) { app.tick(gapNs); };
    // Times a step the bench runs outside any event (building a screen, painting it) when tracing.
    const auto traced = [&](const char* what, const std::function<void()>& step) {
        QElapsedTimer took;
        took.start();
        // Shows, layouts and updates already asked for belong to the painted result.
        QCoreApplication::sendPostedEvents();
        step();
        if (tracing)
            std::fprintf(stderr, "trace: %.0f ms in %s\n", took.nsecsElapsed() / 1e6, what);
    };
    const auto phase = [&](const char* name) {
        const auto [gap, busiest] = stalls.takePhase();
        PhaseStall& kept = phaseStalls[name];
        if (gap.wall / 1e6 > kept.wall) {
            kept.wall = gap.wall / 1e6;
            kept.cpu = gap.cpu / 1e6;
        }
        kept.busy = std::max(kept.busy, busiest / 1e6);
        if (tracing)
            std::fprintf(stderr, "trace: -- end of %s (longest stall %.0f ms, %.0f ms of it computing)\n", name,
                         gap.wall / 1e6, gap.cpu / 1e6);
        app.report();
    };
    QString openQuestion;
    for (int run = 0; run < runs; ++run) {
        { // everything of one run goes at the end of this block, inside the phase "leaving the screens"
            QElapsedTimer clock;
            clock.start();
            auto templates = std::make_shared<TemplatesNotifier>(templateRepo);
            auto dates = std::make_shared<ScanDatesNotifier>(templateRepo);
            auto period = std::make_shared<SummaryPeriodNotifier>();
            SurveyResultsNotifier dashboard(templates, dates, period);
            waitUntil([&] { return dashboard.state().value() != nullptr; }, clock);
            QuestionScoresNotifier scores(templateUid, templates, period, marks);
            ready.push_back(waitUntil([&] { return scores.state().value() != nullptr; }, clock));
            phase("dashboard");
            if (dashboard.state().value()->selectedSurvey->fillCount != seeded.pages)
                die("the dashboard counted another number of pages");

            clock.restart();
            period->setPeriod(SummaryPeriod::quarter(2024, 2));
            applied.push_back(waitUntil([&] { return scores.state().value() != nullptr; }, clock));
            phase("period");

            const Template& t = templates->state().value()->first();
            const Question closed = t.closedQuestionsInOrder()[0];
            for (const Question& q : t.questions)
                if (q.responseType == QuestionResponseType::open && openQuestion.isEmpty())
                    openQuestion = q.uid;
            clock.restart();
            auto options = std::make_shared<JosOptionsNotifier>(shortUid, templateRepo);
            ClosedQuestionNotifier chart(
                closed.uid, shortUid, templates, options, marks,
                [templateRepo](QString s) -> QCoro::Task<Result<QList<JosFilterItem>>> {
                    auto r = co_await templateRepo->fetchJosList(s);
                    QList<JosFilterItem> items;
                    for (const Jos& j : *r)
                        items << JosFilterItem{j.shortUid, j.name};
                    co_return items;
                },
                notices);
            firstChart.push_back(waitUntil([&] { return chart.state().value() != nullptr; }, clock));
            const QString id = chart.state().value()->charts.first().id;
            const auto settled = [&] { return !chart.state().value()->charts.first().isRefreshing; };
            clock.restart();
            auto toggling = chart.toggleChartJosFilter(id, chart.state().value()->availableJosOptions.first());
            unitChange.push_back(waitUntil(settled, clock));
            clock.restart();
            auto changing = chart.changeTimePeriod(id, TimePeriod::ofYear(2023));
            periodChange.push_back(waitUntil(settled, clock));
            phase("charts");

            auto cache = std::make_shared<OpenAnswerCache>(scratch.filePath(QStringLiteral("data-%1").arg(run)));
            auto answers = std::make_shared<SupabaseOpenAnswerRepository>(client, cache);
            for (const bool isWarm : {false, true}) {
                clock.restart();
                OpenQuestionNotifier open(openQuestion, answers, notices);
                const double refsMs = waitUntil([&] { return open.state().value() != nullptr; }, clock);
                phase("open-answer references");
                const auto images = open.state().value()->images;
                const double first20 = waitUntil(
                    [&] {
                        return std::all_of(images.begin(), images.begin() + 20,
                                           [](const OpenAnswerImage& i) { return i.imageData->isReady(); });
                    },
                    clock);
                phase("crops");
                if (!isWarm) {
                    refs.push_back(refsMs);
                    cold.push_back(first20 - refsMs);
                    if (run == 0) {
                        const double all = waitUntil(
                            [&] {
                                return std::all_of(images.begin(), images.end(),
                                                   [](const OpenAnswerImage& i) { return i.imageData->isReady(); });
                            },
                            clock);
                        std::printf("open question: %lld crops, all loaded in %.0f ms\n",
                                    static_cast<long long>(images.size()), all);
                        phase("all crops");
                    }
                } else {
                    warm.push_back(first20 - refsMs);
                }
            }

            // The screens over the same repositories: from navigation or click to the painted result.
            {
                auto screenAnswers = std::make_shared<SupabaseOpenAnswerRepository>(
                    client, std::make_shared<OpenAnswerCache>(scratch.filePath(QStringLiteral("screens-%1").arg(run))));
                di::Container container;
                container.overrideWith(templateRepositoryProvider,
                                       [templateRepo](di::Ref&) -> std::shared_ptr<TemplateRepository> {
                                           return templateRepo;
                                       });
                container.overrideWith(answerMarkCountRepositoryProvider,
                                       [marks](di::Ref&) -> std::shared_ptr<AnswerMarkCountRepository> {
                                           return marks;
                                       });
                container.overrideWith(openAnswerRepositoryProvider,
                                       [screenAnswers](di::Ref&) -> std::shared_ptr<OpenAnswerRepository> {
                                           return screenAnswers;
                                       });
                clock.restart();
                std::optional<SurveyResultsPage> dashboardHolder;
                traced("building the dashboard", [&] {
                    dashboardHolder.emplace(container);
                    dashboardHolder->setEntryAnimation(false);
                    dashboardHolder->resize(1400, 900);
                    dashboardHolder->show();
                });
                SurveyResultsPage& dashboardPage = *dashboardHolder;
                // The scores the screen shows: its list watches them once the dashboard has its data (a read before
                // would make a holder of its own, which nothing watches, and wait on that).
                waitUntil([&] { return dashboardPage.view() == SurveyResultsPage::View::data; }, clock);
                auto pageScores = container.read(questionScoresProvider(templateUid));
                const qsizetype questionCount = templates->state().value()->first().questions.size();
                const auto listDone = [&] {
                    return pageScores->state().value() != nullptr
                           && dashboardPage.questionList()->rows().size() == questionCount;
                };
                waitUntil(listDone, clock);
                traced("painting the dashboard", [&] { dashboardPage.grab(); });
                screenDashboard.push_back(clock.nsecsElapsed() / 1e6);
                phase("dashboard screen");
                clock.restart();
                container.read(summaryPeriodProvider)->setPeriod(SummaryPeriod::quarter(2023, 3));
                waitUntil(
                    [&] { return listDone() && container.read(surveyResultsProvider)->state().value() != nullptr; },
                    clock);
                traced("painting the dashboard", [&] { dashboardPage.grab(); });
                screenPeriod.push_back(clock.nsecsElapsed() / 1e6);
                phase("dashboard screen");

                clock.restart();
                std::optional<QuestionDetailsPage> detailsHolder;
                traced("building the question page", [&] {
                    detailsHolder.emplace(container, shortUid, closed.uid);
                    detailsHolder->resize(1400, 900);
                    detailsHolder->show();
                });
                QuestionDetailsPage& details = *detailsHolder;
                waitUntil(
                    [&] {
                        return details.chartList() != nullptr
                               && details.chartList()->findChild<AnswerChartView*>() != nullptr;
                    },
                    clock);
                traced("painting the question page", [&] { details.grab(); });
                screenChart.push_back(clock.nsecsElapsed() / 1e6);
                auto holder = container.read(closedQuestionProvider(QuestionKey{closed.uid, shortUid}));
                const QString chartId = holder->state().value()->charts.first().id;
                const auto chartSettled = [&] { return !holder->state().value()->charts.first().isRefreshing; };
                clock.restart();
                auto unitTask =
                    holder->toggleChartJosFilter(chartId, holder->state().value()->availableJosOptions.first());
                waitUntil(chartSettled, clock);
                traced("painting the question page", [&] { details.grab(); });
                screenChange.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                auto periodTask = holder->changeTimePeriod(chartId, TimePeriod::ofQuarter(2024, 1));
                waitUntil(chartSettled, clock);
                traced("painting the question page", [&] { details.grab(); });
                screenChange.push_back(clock.nsecsElapsed() / 1e6);
                phase("question screen");

                clock.restart();
                std::optional<QuestionDetailsPage> openHolder;
                traced("building the open question page", [&] {
                    openHolder.emplace(container, shortUid, openQuestion);
                    openHolder->resize(1400, 900);
                    openHolder->show();
                });
                QuestionDetailsPage& openPage = *openHolder;
                waitUntil(
                    [&] {
                        return openPage.openAnswers() != nullptr && openPage.openAnswers()->model()->rowCount() > 0;
                    },
                    clock);
                QListView* grid = openPage.openAnswers()->grid();
                const auto firstScreenReady = [&] {
                    QCoreApplication::processEvents();
                    const QRect area = grid->viewport()->rect();
                    for (int row = 0; row < grid->model()->rowCount(); ++row) {
                        const QModelIndex index = grid->model()->index(row, 0);
                        if (grid->visualRect(index).top() > area.bottom())
                            break;
                        if (!index.data(CropGridModel::ShownRole).toBool())
                            return false;
                    }
                    return true;
                };
                waitUntil(firstScreenReady, clock);
                traced("painting the open question page", [&] { openPage.grab(); });
                screenCrops.push_back(clock.nsecsElapsed() / 1e6);
                phase("open question screen");
                if (run == 0) {
                    // Scroll the whole grid a screen at a time, painting each.
                    (void)stalls.takePhase();
                    QScrollBar* bar = grid->verticalScrollBar();
                    for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->pageStep())) {
                        bar->setValue(value);
                        grid->viewport()->repaint();
                        blockingWait(async::sleep(std::chrono::milliseconds(2)));
                    }
                    phase("grid scroll");
                }
            }
        }
        phase("leaving the screens"); // pages and holders go
    }
    // Crop loads and picture decodes still under way finish before their folder goes.
    for (int i = 0; i < 20; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        blockingWait(async::sleep(std::chrono::milliseconds(25)));
    }
    QThreadPool::globalInstance()->waitForDone();
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    std::printf("dashboard ready (templates, page dates, counts, all scores): %.0f ms\n", median(ready));
    std::printf("period applied (scores again): %.0f ms\n", median(applied));
    std::printf("first chart of a closed question: %.0f ms\n", median(firstChart));
    std::printf("chart unit change: %.0f ms; period change: %.0f ms\n", median(unitChange), median(periodChange));
    std::printf("open question references: %.0f ms; then the first 20 crops cold %.0f ms, warm %.0f ms\n", median(refs),
                median(cold), median(warm));
    std::printf("screens, painted: dashboard with scores %.0f ms; period applied %.0f ms; question details with its "
                "first chart "
                "%.0f ms; unit or period change %.0f ms; open question's first screen of crops (cold) %.0f ms\n",
                median(screenDashboard), median(screenPeriod), median(screenChart), median(screenChange),
                median(screenCrops));
    for (auto it = phaseStalls.cbegin(); it != phaseStalls.cend(); ++it)
        std::printf("  longest stall while %s: %.0f ms (the UI thread computing %.0f ms of it); most computing in "
                    "one stall %.0f ms\n",
                    qPrintable(it.key()), it.value().wall, it.value().cpu, it.value().busy);
    std::printf("longest event-loop stall: %.0f ms (computing %.0f ms of it); peak memory %.0f MB\n",
                stalls.longestMs(), stalls.longestCpuMs(), usage.ru_maxrss / 1024.0);
    return 0;
}
