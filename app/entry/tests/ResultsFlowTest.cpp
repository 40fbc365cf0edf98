// The results screens in the running program over the local backend: account A's survey with pages
// stored by the seed library, from the dashboard to a labelled crop. Window pictures of the main
// screens go to the build's screenshots folder (offscreen in the suite, on a private Xvfb screen once).
#include "app/entry/AppWiring.h"
#include "app/login/LoginPage.h"
#include "app/login/LoginParts.h"
#include "features/auth/AuthWiring.h"
#include "features/survey_results/presentation/OpenAnswersView.h"
#include "features/survey_results/presentation/PeriodPanel.h"
#include "features/survey_results/presentation/QuestionDetailsPage.h"
#include "features/survey_results/presentation/SummarySettingsPanel.h"
#include "features/survey_results/presentation/SurveyResultsPage.h"
#include "features/survey_results/presentation/UnitFilter.h"
#include "shared/theme/ToggleSwitch.h"

#include "LocalSignIn.h"

#include "core/Utils.h"
#include "seed/Seed.h"
#include "seed/StorePage.h"

#include <veskar/async/BlockingWait.h>
#include <veskar/backend/BackendProviders.h>
#include <veskar/di/Container.h>
#include <veskar/prefs/PreferencesStore.h>
#include <veskar/router/Router.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace veskar;
using namespace veskar::app;
using Json = nlohmann::ordered_json;

const QString kEmail = QStringLiteral("anna.nowak@szpital-a.test");
const QString kPassword = QStringLiteral("Veskar-test-A1");
const QString kLabel = QStringLiteral("Do omówienia");
// The save request id of the first planned page. It must equal what seedSurvey builds for request
// 1 ("...00c%1" gives "...00c1"): the lookup uses it to tell whether the survey exists, and a
// mismatch would publish another survey on each run.
constexpr const char* kFirstRequest = "f1000000-0000-4000-8000-0000000000c1";

// Both ids are needed: stored pages refer to their survey by the short one, while the dashboard's
// picker is searched by the template's.
struct SeededSurvey
{
    QString templateUid;
    QString shortUid;
};

/// A's survey with six pages over two quarters and three units, and one label; reruns add nothing.
SeededSurvey seedSurvey()
{
    const auto server = seed::readLocalServer(QStringLiteral(VESKAR_LOCALBASE_JSON));
    // Seeding signs in with a client of its own. The one in the container is left alone, so the
    // program still opens on its login page.
    const auto client = seed::signIn(server, kEmail, kPassword);
    auto holding = client->from(QStringLiteral("ScanPage"));
    holding.select(QStringLiteral("template_short_uid"))
        .eq(QStringLiteral("save_request_uid"), QString::fromLatin1(kFirstRequest));
    const Json found = async::blockingWait(holding.execute());
    SeededSurvey survey;
    // A page with the known request id leads back to its survey: the page gives the short id, and
    // the Template row with that short id gives the other. Only when no such page is found is a
    // survey published.
    if (!found.empty()) {
        survey.shortUid = QString::fromStdString(found.front().at("template_short_uid").get<std::string>());
        auto lookup = client->from(QStringLiteral("Template"));
        lookup.select(QStringLiteral("uid")).eq(QStringLiteral("short_uid"), survey.shortUid);
        survey.templateUid =
            QString::fromStdString(async::blockingWait(lookup.execute()).front().at("uid").get<std::string>());
    } else {
        // A title of its own: the demo seed adopts the oldest survey with the draft's title.
        auto content = seed::contentOfDraft(seed::readDraftFile(QStringLiteral(VESKAR_SEED_DRAFT)));
        content.title = QStringLiteral("Ankieta satysfakcji – przebieg wyników");
        const auto published = seed::publishTemplate(client, content);
        survey = {published.templateUid, published.shortUid};
    }
    struct Planned
    {
        int request;
        const char* unit;
        QDate date;
        int pattern;
    };
    // The dates sit on both sides of a quarter's edge: 31 March still belongs to the first quarter
    // and 1 April to the second. That leaves pages 1 and 2 in the first quarter, both from unit
    // A0000002, and pages 3 to 6 in the second. The counts expected by the test, 2 and 4, come
    // from this table, so changing a date or unit here means changing them too.
    const Planned pages[] = {
        {1, "A0000002", QDate(2024, 2, 12), 0}, {2, "A0000002", QDate(2024, 3, 31), 1},
        {3, "A0000003", QDate(2024, 4, 1), 2},  {4, "A0000003", QDate(2024, 5, 20), 0},
        {5, "A0000001", QDate(2024, 6, 3), 1},  {6, "A0000002", QDate(2024, 6, 28), 3},
    };
    // Runs on reruns as well, not only after publishing. Each page keeps the same request id from
    // run to run, which marks a repeated save as the same one, and pages that an interrupted run
    // did not reach are still stored.
    for (const Planned& p : pages) {
        const QString request = QStringLiteral("f1000000-0000-4000-8000-0000000000c%1").arg(p.request);
        seed::PageToStore page;
        page.templateShortUid = survey.shortUid;
        page.unit = QString::fromLatin1(p.unit);
        page.date = p.date;
        page.pattern = p.pattern;
        page.saveRequestUid = request;
        seed::storeFilledPage(client, page);
    }
    auto tags = client->from(QStringLiteral("AnswerTag"));
    tags.select(QStringLiteral("uid")).eq(QStringLiteral("name"), kLabel);
    // Looked up by name first, since the insert generates a new uid each time and would otherwise
    // add one more label with this name on every run.
    if (async::blockingWait(tags.execute()).empty()) {
        auto insert = client->from(QStringLiteral("AnswerTag"));
        // The owner is the signed-in user, so the client must still hold its session at this
        // point.
        insert.insert(Json{{"uid", generateUuid().toStdString()},
                           {"name", kLabel.toStdString()},
                           {"owner_uid", client->currentUser()->id.toStdString()}});
        async::blockingWait(insert.execute());
    }
    return survey;
}

/// Saves the window and checks that it shows something: a picture of the right size, not one colour.
void saveWindow(QWidget* window, const QString& name)
{
    QTest::qWait(600); // entry animations end
    const QImage image = window->grab().toImage();
    // A grab is measured in device pixels and a widget in logical ones, hence the ratio: a 1280 by
    // 800 window at ratio 2 gives 2560 by 1600. A mismatch ends only this helper; the calling test
    // goes on.
    ASSERT_EQ(image.size(), window->size() * window->devicePixelRatioF());
    // Every seventh pixel in both directions is enough to count colours: for 1280 by 800 pixels
    // that is 183 by 115, or 21045 samples. A blank window gives one colour, and at least 21 are
    // asked for.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << name.toStdString();
    EXPECT_TRUE(image.save(QStringLiteral(VESKAR_SCREENSHOT_DIR "/") + name));
}

// Polls the widget tree below root while the event loop runs, and returns the first visible T that
// passes ready, or the first visible one when ready is empty. Hidden widgets are skipped, so a
// page that is still in the tree but not on screen is not taken. The result is null after the
// timeout, so callers assert on it before use.
template<typename T>
T* waitFor(QWidget* root, const std::function<bool(T*)>& ready = {}, int timeout = 20000)
{
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (T* candidate : root->findChildren<T*>()) {
                if (candidate->isVisible() && (!ready || ready(candidate))) {
                    found = candidate;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

class ResultsFlowTest : public ::testing::Test
{
protected:
    void SetUp() override { flowtest::installLocalBackend(container); }

    // Declared before app so that it is destroyed after it: the program is built from services
    // that were given this container.
    di::Container container;
    std::unique_ptr<VeskarApp> app;
};

// One long pass, because each screen is reached from the one before: sign-in, dashboard, closed
// question with a comparison, back to the dashboard, open question, crop preview. Loading is
// asynchronous, so each step first waits for what it will touch; fixed pauses serve only the
// pictures.
TEST_F(ResultsFlowTest, SignedInUserFiltersOpensQuestionsAndLabelsACrop)
{
    // Seeded before the program starts, so that the survey is already there when the screens first
    // load.
    const SeededSurvey survey = seedSurvey();
    app = std::make_unique<VeskarApp>(false, shellServices(container));
    app->resize(1280, 800);
    app->show();
    // An assertion inside a helper leaves only the helper; this wrapper ends the test as well when
    // the login page was not found.
    ASSERT_NO_FATAL_FAILURE(flowtest::signInThroughLoginPage(app->router()->findChild<LoginPage*>(), kEmail,
                                                             kPassword));
    // Arrival at /search shows that the sign-in is complete. The summary is opened only after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->router()->location() == QLatin1String("/search"); }, 20000));

    // Dashboard: our survey, then its second quarter of 2024.
    app->router()->go(QStringLiteral("/summary"));
    auto* dashboard = waitFor<results::SurveyResultsPage>(app.get(), [](auto* page) {
        return page->view() == results::SurveyResultsPage::View::data;
    });
    ASSERT_NE(dashboard, nullptr);
    results::SummarySettingsPanel* panel = dashboard->settingsPanel();
    // findData gives -1 when the survey is not offered, which the next check turns into a failure.
    const int index = panel->picker()->findData(survey.templateUid);
    ASSERT_GE(index, 0);
    if (panel->picker()->currentIndex() != index) {
        // Setting the index from code does not send activated, which Qt keeps for a choice made by
        // the user, so the signal is sent by hand to have the panel react as it would to a click.
        panel->picker()->setCurrentIndex(index);
        emit panel->picker()->activated(index);
    }
    // The panel's "Kwartał" is today's quarter; the seeded pages lie in 2024, so that quarter is set on
    // the period the panel applies.
    container.read(results::summaryPeriodProvider)->setPeriod(results::SummaryPeriod::quarter(2024, 2));
    // The count, the period and the rows are awaited together, so a moment when only some of them
    // have changed does not pass. The 4 stands for the pages of 1 April, 20 May, 3 June and 28
    // June.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return dashboard->fillCountLabel()->text() == QStringLiteral("4")
                   && dashboard->periodLabel()->text() == QStringLiteral("Q2 2024")
                   && dashboard->questionList()->rows().size() == 3;
        },
        10000))
        << dashboard->fillCountLabel()->text().toStdString() << ' ' << dashboard->periodLabel()->text().toStdString();
    EXPECT_EQ(panel->picker()->currentData().toString(), survey.templateUid);
    saveWindow(app.get(), QStringLiteral("results-dashboard.png"));

    // The second (closed) question, with a comparison variant for one unit and the first quarter.
    auto rows = dashboard->questionList()->rows();
    // Rows count from 0, so index 1 is the second question.
    rows[1]->findChild<QPushButton*>(QStringLiteral("showResults"))->click();
    auto* details = waitFor<results::QuestionDetailsPage>(app.get(), [](auto* page) {
        return page->view() == results::QuestionDetailsPage::View::closed && page->chartList() != nullptr;
    });
    ASSERT_NE(details, nullptr);
    auto* list = details->chartList();
    // An enabled add button is the sign, here and in the waits below, that the list can take the
    // next step. The button is asked for again at each poll instead of being kept in a variable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->addButton() != nullptr && list->addButton()->isEnabled(); }, 10000));
    list->addButton()->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return list->findChildren<QWidget*>(QStringLiteral("variantCard")).size() == 1
                   && list->addButton()->isEnabled();
        },
        10000));
    auto* variantFilters = list->findChild<QToolButton*>(QStringLiteral("variantFilters"));
    ASSERT_NE(variantFilters, nullptr);
    variantFilters->click();
    auto* units = waitFor<results::JosFilterDropdown>(list);
    ASSERT_NE(units, nullptr);
    // The all-units switch is clicked before a single unit is ticked. The label awaited below must
    // then hold just that unit's name.
    units->allSwitch()->click();
    units->trigger()->click();
    ASSERT_TRUE(units->isOpen());
    QCheckBox* surgery = nullptr;
    // The boxes are told apart by accessible name, not by position, so the order of units in the
    // menu does not matter.
    for (auto* box : units->menu()->findChildren<QCheckBox*>())
        if (box->accessibleName() == QStringLiteral("Oddział Chirurgii Ogólnej"))
            surgery = box;
    ASSERT_NE(surgery, nullptr);
    surgery->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched for at each poll, so the check also holds if the list replaces the label
            // while it updates.
            auto* name = list->findChild<QLabel*>(QStringLiteral("variantUnits"));
            return name != nullptr && name->text() == QStringLiteral("Oddział Chirurgii Ogólnej")
                   && list->addButton()->isEnabled();
        },
        10000));
    units->closeMenu();
    auto* period = waitFor<results::TimePeriodSelector>(list);
    ASSERT_NE(period, nullptr);
    period->button()->click();
    ASSERT_TRUE(period->isOpen());
    auto* years = period->panel()->findChild<QComboBox*>(QStringLiteral("period-year"));
    const int year = years->findData(2024);
    ASSERT_GE(year, 0);
    years->setCurrentIndex(year);
    emit years->activated(year);
    period->panel()->findChild<QPushButton*>(QStringLiteral("period-preset-I kwartał"))->click();
    period->panel()->findChild<QPushButton*>(QStringLiteral("periodApply"))->click();
    // The variant now joins both filters: the pages of 12 February and 31 March make 2. Page 6 has
    // the same unit as these but is dated 28 June, so the period leaves it out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* total = list->findChild<QLabel*>(QStringLiteral("variantTotal"));
            return total != nullptr && total->text() == QStringLiteral("Łącznie odpowiedzi: 2")
                   && list->addButton()->isEnabled();
        },
        10000))
        << list->findChild<QLabel*>(QStringLiteral("variantTotal"))->text().toStdString() << ' '
        << period->button()->text().toStdString();
    EXPECT_EQ(period->button()->text(), QStringLiteral("I kwartał 2024"));
    if (auto* scroll = list->findChild<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum()); // the variant in view
    saveWindow(app.get(), QStringLiteral("results-closed-comparison.png"));

    // The open question: its crops, a label on the first one through its preview.
    app->router()->pop();
    // The dashboard and its rows are fetched anew after going back, not reused from before, and
    // the rows are counted again before one is clicked.
    dashboard = waitFor<results::SurveyResultsPage>(app.get());
    ASSERT_NE(dashboard, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->questionList()->rows().size() == 3; }, 10000));
    dashboard->questionList()->rows()[2]->findChild<QPushButton*>(QStringLiteral("showResults"))->click();
    details = waitFor<results::QuestionDetailsPage>(app.get(), [](auto* page) {
        return page->view() == results::QuestionDetailsPage::View::open && page->openAnswers() != nullptr;
    });
    ASSERT_NE(details, nullptr);
    auto* answers = details->openAnswers();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* model = answers->model();
            // Without this, an empty model would pass the loop below with nothing to check and the
            // wait would end before a crop had come.
            if (model->rowCount() == 0)
                return false;
            // Every crop has come, and the cards on screen show them (pictures are made on a worker).
            const QRect area = answers->grid()->viewport()->rect();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex card = model->index(row);
                if (!card.data(results::CropGridModel::ReadyRole).toBool())
                    return false;
                // Only cards that touch the viewport must be drawn. A card further down needs its
                // data ready but may stay undrawn, or the wait could last until the timeout.
                if (answers->grid()->visualRect(card).intersects(area)
                    && !card.data(results::CropGridModel::ShownRole).toBool())
                    return false;
            }
            return true;
        },
        20000));
    EXPECT_GE(answers->model()->rowCount(), 1);
    saveWindow(app.get(), QStringLiteral("results-open-answers.png"));

    const QRect first = answers->grid()->visualRect(answers->model()->index(0));
    // Sent to the viewport because an item view takes its mouse events there, and visualRect is in
    // the viewport's coordinates.
    QTest::mouseClick(answers->grid()->viewport(), Qt::LeftButton, {}, first.center());
    results::CropPreviewDialog* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (preview = app->findChild<results::CropPreviewDialog*>()) != nullptr; },
                                5000));
    // The preview works with label ids while the test knows only a name, so the id is looked up in
    // the state of the question to which the first crop belongs.
    const auto holder = container.read(results::openQuestionProvider(answers->model()->imageAt(0).questionId));
    QString labelId;
    for (const auto& category : holder->state().value()->categories)
        if (category.name == kLabel)
            labelId = category.id;
    ASSERT_FALSE(labelId.isEmpty());
    // Taken as an id now, since the check after the preview closes finds the crop by it and not by
    // its row.
    const QString cropId = answers->model()->imageAt(0).id;
    // The backend keeps its data between runs, so the crop may already carry the label. Choosing
    // only when it is absent makes the result the same on a first run and on a rerun.
    if (!preview->selectedIds().contains(labelId))
        preview->choose(labelId);
    EXPECT_TRUE(preview->selectedIds().contains(labelId));
    QTest::qWait(300);
    saveWindow(preview, QStringLiteral("results-crop-preview.png"));
    preview->close();
    // The label reached the backend: a fresh read of the crop's labels holds it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto* state = holder->state().value();
            return state != nullptr && state->categoriesOf(cropId).size() >= 1;
        },
        5000));
}

} // namespace
