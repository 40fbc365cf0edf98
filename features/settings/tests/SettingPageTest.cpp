/*
 * Drives the whole settings page on a dependency container whose repository provider is overridden
 * with a fake, then checks single widgets for text that contains markup. The page tests click tab
 * buttons, run the event loop and read the selected tab, the fake's calls, the container and the
 * notices. The state holder lives in the container, so the number of fetches shows whether it was
 * kept or rebuilt between tabs. The last test wires the notifier, the notice overlay and two tabs
 * by hand around one repository, to follow outside text to the widgets that show it.
 */
#include "features/settings/presentation/SettingPage.h"

#include "features/settings/SettingsWiring.h"
#include "features/settings/application/SettingNotifier.h"
#include "features/settings/SettingsErrors.h"
#include "features/settings/presentation/AccountTab.h"
#include "features/settings/presentation/JosTab.h"
#include "features/settings/presentation/OrganizationTab.h"
#include "features/settings/presentation/SecretTapGesture.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "features/settings/presentation/UpdatesTab.h"
#include "fakes/FakeBaseInfoRepository.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/presentation/NoticeOverlay.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/Labels.h"

#include <veskar/async/BlockingWait.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::settings;
using namespace veskar::settings::testing;
using namespace std::chrono_literals;

TEST(SettingPageTest, LeavingTheStateTabsDisposesTheStateAndComingBackReloadsIt)
{
    auto repository = std::make_shared<FakeBaseInfoRepository>();
    repository->hospital.name = QStringLiteral("Szpital A");
    di::Container container;
    // The notifier that the container builds gets this fake. The lambda holds its own shared
    // pointer, so the fake lives at least as long as the override.
    container.overrideWith(baseInfoRepositoryProvider, [repository](di::Ref&) { return repository; });
    QStringList routes;
    // A clock set by hand: the service below returns this variable by reference, so time moves
    // only when the tap loop adds to it.
    TapCounter::Clock::time_point now{};
    SettingsServices services;
    services.goNamed = [&routes](QWidget*, const QString& route) { routes << route; };
    services.clock = [&now] { return now; };

    SettingPage page(container, services);
    page.resize(1200, 900);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.currentTab(), SettingsTab::organization);
    auto* organisation = qobject_cast<OrganizationTab*>(page.currentTabWidget());
    ASSERT_NE(organisation, nullptr);
    EXPECT_EQ(organisation->nameField()->text(), QStringLiteral("Szpital A"));

    page.tabBar()->button(SettingsTab::account)->click();
    QCoreApplication::processEvents();
    // Runs pending disposals now. Without this, a state holder that was about to be dropped could
    // still look kept.
    container.flushDisposals();
    EXPECT_NE(qobject_cast<AccountTab*>(page.currentTabWidget()), nullptr);
    EXPECT_EQ(repository->calls.count(QStringLiteral("getUser")), 1); // the same state holder, no reload

    page.tabBar()->button(SettingsTab::updates)->click();
    QCoreApplication::processEvents();
    container.flushDisposals();
    auto* updates = qobject_cast<UpdatesTab*>(page.currentTabWidget());
    ASSERT_NE(updates, nullptr);
    // The updates tab does not use the settings state, so leaving the organisation and account
    // tabs let the container drop it.
    EXPECT_FALSE(container.isBuilt(settingProvider));
    // This build has no self-update: the real updater stays idle and a check changes nothing.
    updates->checkButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(updates->statusLabel()->text(), QStringLiteral("Oczekiwanie na automatyczne sprawdzenie"));
    EXPECT_EQ(updates->lastCheckedLabel()->text(), QStringLiteral("Ostatnie sprawdzenie: jeszcze nie sprawdzono"));
    EXPECT_TRUE(updates->checkButton()->isEnabled());
    EXPECT_FALSE(updates->restartButton()->isEnabled());

    page.tabBar()->button(SettingsTab::organization)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(container.isBuilt(settingProvider));
    // The calls are not cleared in this test: one fetch is from the first load and one from the
    // rebuilt holder.
    EXPECT_EQ(repository->calls.count(QStringLiteral("getUser")), 2);

    // Seven taps 100 ms apart stay far below the 2 s gap at which the count restarts, so the
    // seventh opens the route. The exact list below also shows that it opens once.
    for (int i = 0; i < 7; ++i) {
        now += 100ms;
        QTest::mouseClick(page.titleGesture()->child(), Qt::LeftButton);
    }
    EXPECT_EQ(routes, QStringList{QStringLiteral("logs")});
}

TEST(SettingPageTest, OnlyTheSelectedTabButtonIsHighlightedAlsoAfterClickingItAgain)
{
    auto repository = std::make_shared<FakeBaseInfoRepository>();
    di::Container container;
    container.overrideWith(baseInfoRepositoryProvider, [repository](di::Ref&) { return repository; });
    SettingPage page(container, SettingsServices{}.withDefaults());
    page.resize(1200, 900);
    page.show();
    QCoreApplication::processEvents();

    // Compares every tab with the selected one, so both a missing highlight and a second one fail,
    // and the trace names the tab.
    auto expectHighlighted = [&page](SettingsTab selected) {
        for (SettingsTab tab : allSettingsTabs()) {
            SCOPED_TRACE(toString(tab).toStdString());
            EXPECT_EQ(page.tabBar()->button(tab)->isChecked(), tab == selected);
        }
    };
    expectHighlighted(SettingsTab::organization);
    // A checkable button on its own would switch off at a second click; the selected tab's button
    // must stay checked.
    QTest::mouseClick(page.tabBar()->button(SettingsTab::organization), Qt::LeftButton);
    EXPECT_EQ(page.currentTab(), SettingsTab::organization);
    expectHighlighted(SettingsTab::organization);
    QTest::mouseClick(page.tabBar()->button(SettingsTab::units), Qt::LeftButton);
    expectHighlighted(SettingsTab::units);
    QTest::mouseClick(page.tabBar()->button(SettingsTab::units), Qt::LeftButton);
    expectHighlighted(SettingsTab::units);
}

TEST(SettingPageTest, FailuresReachTheApplicationNotices)
{
    auto repository = std::make_shared<FakeBaseInfoRepository>();
    // Only the account part fails, so exactly one notice is expected from the load.
    repository->userError = std::make_shared<UnauthorizedError>();
    di::Container container;
    container.overrideWith(baseInfoRepositoryProvider, [repository](di::Ref&) { return repository; });

    // No services are passed, so the failure has to reach the notices that the container itself
    // provides.
    SettingPage page(container);
    QCoreApplication::processEvents();
    const auto notices = container.read(notices::appNoticesProvider)->state();
    // Stops here on a wrong count, because first() must not be called on an empty list.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().message, QStringLiteral("Sesja wygasła. Zaloguj się ponownie."));
}

TEST(PlainTextTest, OutsideTextShowsAsWrittenInNoticesUnitsAndTheAccount)
{
    // Names and addresses come from users and the backend; markup in them is text, never styling.
    const QString unit = QStringLiteral("<b>Izba</b>");
    const QString email = QStringLiteral("<i>office</i>@szpital.test");
    auto repository = std::make_shared<FakeBaseInfoRepository>();
    repository->units = {JosEntry{unit}};
    repository->user = UserInfo{email};
    // The refused name is part of the error's message, which is how the markup gets into a notice.
    repository->addError = std::make_shared<DuplicateJosEntryError>(unit);
    auto appNotices = std::make_shared<notices::AppNotices>();
    // The notifier writes into the same notices object that the overlay below displays.
    auto notifier = std::make_shared<SettingNotifier>(repository, noticeSinkOf(appNotices));
    QCoreApplication::processEvents();

    const auto expectPlain = [](const QLabel* label, const QString& text) {
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->text().contains(text)) << label->text().toStdString();
        // Read as rich text, the tags would vanish and a one-line label would be narrower than the text.
        if (!label->wordWrap()) {
            // Wrapping labels are left out, since their size hint need not hold the whole text on
            // one line.
            EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(text));
        }
    };
    // Qt shows a tooltip as rich text when it looks like markup, so the name has to be escaped
    // there. Read as HTML, "&lt;b&gt;Izba&lt;/b&gt;" gives back "<b>Izba</b>", while the unescaped
    // name would give only "Izba" and fail.
    const auto expectPlainToolTip = [](const QWidget* widget, const QString& text) {
        QTextDocument shown;
        shown.setHtml(widget->toolTip());
        EXPECT_EQ(shown.toPlainText(), text) << widget->toolTip().toStdString();
    };

    // The injected error refuses this add, which leaves the one notice that the overlay will show.
    async::blockingWait(notifier->addJosEntry(unit));
    ASSERT_EQ(appNotices->state().size(), 1);
    // Declared before the overlay that is built on it, so it is destroyed after the overlay.
    QWidget layer;
    layer.resize(900, 600);
    notices::NoticeOverlay overlay(appNotices, theme::StudioAppTheme::build(), &layer);
    layer.show();
    QCoreApplication::processEvents();
    // The label is found by its object name, so renaming it in the overlay breaks this lookup.
    expectPlain(overlay.findChild<QLabel*>(QStringLiteral("noticeMessage")),
                QStringLiteral("JOS o nazwie \"<b>Izba</b>\" już istnieje"));

    JosTab units(notifier);
    units.resize(900, 400);
    units.show();
    QCoreApplication::processEvents();
    const auto* row = units.findChild<theme::ElidedLabel*>(QStringLiteral("josName"));
    expectPlain(row, unit);
    expectPlainToolTip(row, unit);

    AccountTab account(notifier, SettingsServices{});
    account.resize(900, 400);
    account.show();
    QCoreApplication::processEvents();
    // Looked up by type alone: another elided label added to the account tab could be found
    // instead of the address.
    const auto* address = account.findChild<theme::ElidedLabel*>();
    expectPlain(address, email);
    expectPlainToolTip(address, email);
}
