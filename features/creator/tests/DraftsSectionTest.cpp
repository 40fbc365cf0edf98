// The drafts section over the real drafts holder with an in-memory repository.

#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/DraftList.h"
#include "features/creator/presentation/DraftsSection.h"

#include "core/AppError.h"

#include <plenko/MarkupText.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veskar;
using namespace veskar::creator;

namespace {

// Serves whatever the test put in drafts. Rename and remove only record the call and report
// success; they leave drafts as it was, so a draft "removed" here is still returned by the next
// fetch.
class MemoryDrafts : public SavedDraftRepository
{
public:
    QList<SavedDraft> drafts;
    bool failFetch = false;
    QStringList calls;
    QCoro::Task<Result<>> save(SavedDraft) override { co_return Result<>(); }
    QCoro::Task<Result<QList<SavedDraft>>> fetchAll() override
    {
        // Read on each fetch, so a test can clear the flag and have the next attempt succeed.
        if (failFetch)
            co_return Err(std::make_shared<UnexpectedError>(QStringLiteral("unreadable")));
        co_return QList<SavedDraft>(drafts);
    }
    QCoro::Task<Result<>> rename(QString uid, QString name) override
    {
        calls << QStringLiteral("rename %1 %2").arg(uid, name);
        co_return Result<>();
    }
    QCoro::Task<Result<>> remove(QString uid) override
    {
        calls << QStringLiteral("remove ") + uid;
        co_return Result<>();
    }
};

// Holds the current DraftList and swaps in a new one on reload, over the same repository. Whoever
// took the earlier shared pointer keeps that list alive but sees no later replacement through it.
class Handle : public DraftListHandle
{
public:
    explicit Handle(std::shared_ptr<MemoryDrafts> repository)
        : m_repository(std::move(repository))
    {
        // Fills the list at construction, so list() is not null even before the first reload.
        replace();
    }
    std::shared_ptr<DraftList> list() const override { return m_list; }
    void reload() override
    {
        ++reloads;
        replace();
        // Emitted after the swap, so a receiver that calls list() in its slot gets the new list.
        emit replaced();
    }
    int reloads = 0;

private:
    void replace()
    {
        m_list = std::make_shared<DraftList>(m_repository, nullptr, std::make_shared<DraftsChangedHub>());
    }
    std::shared_ptr<MemoryDrafts> m_repository;
    std::shared_ptr<DraftList> m_list;
};

// The one-digit day, hour and minute are deliberate test data: 1 December 2026, 9:05 has to appear
// as "01.12.2026 09:05" on the card.
SavedDraft draft(const QString& uid, const QString& name)
{
    SavedDraft d;
    d.uid = uid;
    d.name = name;
    d.lastSavedAt.dateTime = QDateTime(QDate(2026, 12, 1), QTime(9, 5));
    return d;
}

// The repository exists from the start, so a test sets drafts or failFetch first and then calls
// build(). Members are destroyed in reverse order, so the widget goes before the opened list its
// callback writes to. That callback captures this, so a Section must stay where it is once built.
struct Section
{
    std::shared_ptr<MemoryDrafts> repository = std::make_shared<MemoryDrafts>();
    std::shared_ptr<Handle> handle;
    QList<QString> opened;
    std::unique_ptr<DraftsSection> widget;

    void build()
    {
        handle = std::make_shared<Handle>(repository);
        widget = std::make_unique<DraftsSection>(DraftsSectionServices{
            handle, [this](QWidget*, const SavedDraft& d) { opened << d.uid; }});
        // Lets pending events run. The load need not be finished afterwards, which is why the
        // tests go on to wait with QTRY_COMPARE.
        QTest::qWait(0);
    }
    // Searches the widget tree anew on each call and gives null when there is no card, so callers
    // check it before use.
    DraftsCard* card() const { return widget->findChild<DraftsCard*>(); }
};

TEST(DraftsSection, ViewsOfTheList)
{
    Section empty;
    empty.build();
    // Waits for the load to end first; otherwise a hidden view could be seen while the fetch was
    // still under way.
    QTRY_COMPARE(empty.handle->list()->state().loading, false);
    EXPECT_EQ(empty.widget->view(), DraftsSection::View::hidden);

    Section failing;
    failing.repository->failFetch = true;
    failing.build();
    QTRY_COMPARE(failing.widget->view(), DraftsSection::View::error);
    EXPECT_EQ(failing.widget->findChild<QLabel*>(QStringLiteral("draftsError"))->text(),
              QStringLiteral("Nie udało się wczytać szkiców"));
    auto* retry = failing.widget->findChild<QToolButton*>(QStringLiteral("draftsRetry"));
    EXPECT_EQ(retry->toolTip(), QStringLiteral("Spróbuj ponownie"));
    // The repository has to be repaired before the click, because the click builds a new list that
    // fetches again.
    failing.repository->failFetch = false;
    failing.repository->drafts = {draft(QStringLiteral("d1"), QStringLiteral("Szkic"))};
    retry->click();
    // Checked without waiting, so the button has to call reload() directly from its click.
    EXPECT_EQ(failing.handle->reloads, 1);
    QTRY_COMPARE(failing.widget->view(), DraftsSection::View::list);
}

TEST(DraftsSection, CardExpandsAndRowsOpen)
{
    Section s;
    s.repository->drafts = {draft(QStringLiteral("d1"), QStringLiteral("**Pierwszy**")),
                            draft(QStringLiteral("d2"), QStringLiteral("Drugi"))};
    s.build();
    QTRY_COMPARE(s.widget->view(), DraftsSection::View::list);
    auto* card = s.card();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isExpanded());
    EXPECT_EQ(card->hint(), QStringLiteral("Kliknij, aby zobaczyć niedokończone ankiety."));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("draftsCount"))->text(), QStringLiteral("2"));
    card->header()->click();
    EXPECT_TRUE(card->isExpanded());
    EXPECT_EQ(card->hint(), QStringLiteral("Niedokończone ankiety zapisane na tym komputerze."));
    const auto names = card->findChildren<plenko::MarkupText*>(QStringLiteral("draftName"));
    ASSERT_EQ(names.size(), 2);
    // The name widget keeps the source text, markers included.
    EXPECT_EQ(names[0]->text(), QStringLiteral("**Pierwszy**"));
    EXPECT_EQ(card->findChildren<QLabel*>(QStringLiteral("draftSavedAt"))[0]->text(),
              QStringLiteral("Ostatni zapis: 01.12.2026 09:05"));
    // The second button must open d2, which shows that a row's button carries its own draft and
    // that rows follow the repository's order here.
    card->findChildren<QPushButton*>(QStringLiteral("openDraft"))[1]->click();
    EXPECT_EQ(s.opened, QList<QString>{QStringLiteral("d2")});
}

TEST(DraftsSection, RenameNeedsANameAndStoresItTrimmed)
{
    RenameDraftDialog dialog(draft(QStringLiteral("d1"), QStringLiteral("Stary")));
    EXPECT_EQ(dialog.field()->text(), QStringLiteral("Stary"));
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    // Spaces alone count as no name; spaces around a real name do not block saving.
    const struct
    {
        const char* typed;
        bool enabled;
    } cases[] = {{"", false}, {"   ", false}, {"  Nowy  ", true}};
    for (const auto& c : cases) {
        dialog.field()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.saveButton()->isEnabled(), c.enabled) << c.typed;
    }
    // The field still holds "  Nowy  " from the last case, so that case has to stay last. name()
    // does the trimming.
    EXPECT_EQ(dialog.name(), QStringLiteral("Nowy"));
}

TEST(DraftsSection, DeleteTextHasNoMarkersAndShowsTagsAsText)
{
    // The ** pair is dropped from the sentence, but <b> stays as visible characters. Plain text
    // format is needed for that: QLabel's automatic format could take the tag for rich text.
    DeleteDraftDialog dialog(draft(QStringLiteral("d1"), QStringLiteral("**Ważny** <b>szkic</b>")));
    EXPECT_EQ(
        dialog.text(),
        QStringLiteral("Czy na pewno chcesz usunąć szkic \"Ważny <b>szkic</b>\"? Tej operacji nie można cofnąć."));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("deleteText"))->textFormat(), Qt::PlainText);
}

TEST(DraftsSection, ConfirmedDeleteAndRenameReachTheRepository)
{
    Section s;
    s.repository->drafts = {draft(QStringLiteral("d1"), QStringLiteral("Szkic"))};
    s.build();
    QTRY_COMPARE(s.widget->view(), DraftsSection::View::list);
    // Raises the card's signal directly instead of going through its buttons. The dialog is looked
    // up on the next line, so it must be open as a child of the section without blocking the emit.
    emit s.card()->deleteRequested(s.repository->drafts[0]);
    auto* confirm = s.widget->findChild<DeleteDraftDialog*>();
    ASSERT_NE(confirm, nullptr);
    confirm->deleteButton()->click();
    QTRY_COMPARE(s.repository->calls, QStringList{QStringLiteral("remove d1")});

    // The card is looked up again rather than kept from before the delete, since the section may
    // have rebuilt it. The fake still lists d1, so a card is expected.
    QTRY_VERIFY(s.card() != nullptr);
    emit s.card()->renameRequested(s.repository->drafts[0]);
    auto* rename = s.widget->findChild<RenameDraftDialog*>();
    ASSERT_NE(rename, nullptr);
    rename->field()->setText(QStringLiteral("  Nowa nazwa "));
    rename->saveButton()->click();
    // Waits for the second call to be recorded before index 1 is read. The typed "  Nowa nazwa "
    // must arrive without its outer spaces.
    QTRY_COMPARE(s.repository->calls.size(), 2);
    EXPECT_EQ(s.repository->calls[1], QStringLiteral("rename d1 Nowa nazwa"));
}

} // namespace
