/*
 * Loads an open question's answers and tags, feeds the answers' crops through a limited queue and
 * applies label edits before the backend confirms them. Each crop's PendingCrop is shared between
 * the published state and the queue, so an image can be shown before its bytes arrive. Edits copy
 * the current state, change the copy and publish it. After each wait the coroutines check that the
 * notifier still exists and read the state afresh, because other edits may have run in between.
 */
#include "features/survey_results/application/OpenQuestionNotifier.h"

#include "shared/notices/application/AppNotices.h"

#include <QPointer>

#include <algorithm>

namespace veskar::results {

OpenQuestionNotifier::OpenQuestionNotifier(QString questionUid, std::shared_ptr<OpenAnswerRepository> repository,
                                           std::shared_ptr<notices::AppNotices> notices)
    : m_questionUid(std::move(questionUid))
    , m_repository(std::move(repository))
    , m_notices(std::move(notices))
{
    load(build());
}

QCoro::Task<OpenQuestionState> OpenQuestionNotifier::build()
{
    // The notifier may be destroyed while a request is pending, so the coroutine keeps its own
    // share of the repository and tests this pointer before it touches members again.
    const QPointer<OpenQuestionNotifier> self(this);
    auto repository = m_repository;
    auto refsLoad = repository->fetchOpenAnswerRefs(m_questionUid);
    auto refsResult = co_await std::move(refsLoad);
    const QList<OpenAnswerOnScanRef> refs = valueOrThrow(std::move(refsResult));
    auto tagsLoad = repository->fetchTags();
    auto tagsResult = co_await std::move(tagsLoad);
    const QList<AnswerTag> tags = valueOrThrow(std::move(tagsResult));
    if (!self)
        co_return OpenQuestionState{};

    OpenQuestionState state;
    // Taken once, so that all answers without a scan time get the same fallback.
    const QDateTime loadedAt = QDateTime::currentDateTime();
    for (const OpenAnswerOnScanRef& ref : refs) {
        auto pending = std::make_shared<PendingCrop>();
        QSet<QString> labels;
        for (const AnswerTag& tag : ref.answerTags)
            labels.insert(tag.uid);
        state.images << OpenAnswerImage{ref.answerOnScanUid, ref.questionUid, pending, labels,
                                        ref.scannedAt.value_or(loadedAt)};
        // Queued only after both requests have succeeded, so a failure of either leaves no crops
        // waiting for a state that was not published.
        self->m_queue.push_back({ref, pending});
    }
    for (const AnswerTag& tag : tags)
        state.categories << AnswerCategory::fromTag(tag);
    self->pump();
    co_return state;
}

// Fills the free slots from the front of the queue. With six crops, four start and two wait; each
// one that finishes calls this again and lets the next one in.
void OpenQuestionNotifier::pump()
{
    while (m_inFlight < kParallelCrops && !m_queue.empty()) {
        QueuedCrop next = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted before the call, because loadCrop() runs at once up to its first wait and may
        // even finish and lower the count before it returns.
        ++m_inFlight;
        loadCrop(QPointer<OpenQuestionNotifier>(this), m_repository, std::move(next));
    }
}

// Static, with its arguments held by value, so a running load can outlive the notifier.
QCoro::Task<> OpenQuestionNotifier::loadCrop(QPointer<OpenQuestionNotifier> self,
                                             std::shared_ptr<OpenAnswerRepository> repository, QueuedCrop crop)
{
    auto loading = repository->fetchOpenAnswerCrop(crop.ref);
    const auto result = co_await std::move(loading);
    // Completed even when the notifier is gone, since the state's images share this object. A
    // failed result gives empty bytes and frees its slot below like a successful one.
    crop.pending->complete(result ? result->imageBytes : QByteArray());
    if (!self)
        co_return;
    --self->m_inFlight;
    self->pump();
}

void OpenQuestionNotifier::prioritise(const QString& imageId)
{
    const auto found = std::find_if(m_queue.begin(), m_queue.end(),
                                    [&](const QueuedCrop& c) { return c.ref.answerOnScanUid == imageId; });
    // A crop that has started or finished is no longer in the queue, so asking for it does
    // nothing.
    if (found == m_queue.end() || found == m_queue.begin())
        return;
    // Taken out before the erase, which destroys the element. With A, B, C, D waiting, asking for
    // C gives C, A, B, D; the latest request goes first.
    QueuedCrop moved = std::move(*found);
    m_queue.erase(found);
    m_queue.push_front(std::move(moved));
}

void OpenQuestionNotifier::setData(OpenQuestionState next)
{
    setState(di::AsyncValue<OpenQuestionState>::data(std::move(next)));
}

QCoro::Task<> OpenQuestionNotifier::addCategory(QString imageId, QString labelId)
{
    co_await changeLabel(std::move(imageId), std::move(labelId), true);
}

QCoro::Task<> OpenQuestionNotifier::removeCategory(QString imageId, QString labelId)
{
    co_await changeLabel(std::move(imageId), std::move(labelId), false);
}

QCoro::Task<> OpenQuestionNotifier::changeLabel(QString imageId, QString labelId, bool add)
{
    const auto* current = state().value();
    if (!current)
        co_return;
    QSet<QString> labels = current->effectiveLabels(imageId);
    // Adding a label that is there or removing one that is not changes nothing, so no request is
    // sent.
    if (labels.contains(labelId) == add)
        co_return;
    if (add)
        labels.insert(labelId);
    else
        labels.remove(labelId);
    OpenQuestionState next = *current;
    next.categoryAssignments.insert(imageId, labels);
    setData(std::move(next));
    const QPair<QString, QString> key(imageId, labelId);
    // Numbers this change of the pair. If an add gets 1 and a remove then gets 2, a late failure
    // of the add finds 2 and leaves the labels alone, though its error is still shown.
    const int operation = ++m_labelOps[key];

    const QPointer<OpenQuestionNotifier> self(this);
    auto repository = m_repository;
    auto writing = add ? repository->addTag(imageId, labelId) : repository->removeTag(imageId, labelId);
    const auto result = co_await std::move(writing);
    if (!self || result || !self->state().value())
        co_return;
    // Undo only this label on this crop, and only while no later change of the same pair has started;
    // changes of other labels and crops made meanwhile stay.
    if (self->m_labelOps.value(key) == operation) {
        OpenQuestionState undone = *self->state().value();
        QSet<QString> now = undone.effectiveLabels(imageId);
        if (add)
            now.remove(labelId);
        else
            now.insert(labelId);
        undone.categoryAssignments.insert(imageId, now);
        self->setData(std::move(undone));
    }
    self->m_notices->showError(result.error());
}

QCoro::Task<std::optional<AnswerCategory>> OpenQuestionNotifier::createCategory(QString name)
{
    if (!state().value())
        co_return std::nullopt;
    const QPointer<OpenQuestionNotifier> self(this);
    auto repository = m_repository;
    auto creating = repository->createTag(name);
    const auto result = co_await std::move(creating);
    if (!self || !self->state().value())
        co_return std::nullopt;
    if (!result) {
        self->m_notices->showError(result.error());
        co_return std::nullopt;
    }
    const AnswerCategory category = AnswerCategory::fromTag(*result);
    // Read after the wait, not before it, so label changes made while the tag was being created
    // are kept.
    OpenQuestionState next = *self->state().value();
    next.categories << category;
    self->setData(std::move(next));
    co_return category;
}

// Runs the two steps in order, because the label's id is known only once the backend has created
// it. A refused assignment is undone and reported by changeLabel(), and the new category is still
// returned.
QCoro::Task<std::optional<AnswerCategory>> OpenQuestionNotifier::createAndAssignCategory(QString imageId, QString name)
{
    const QPointer<OpenQuestionNotifier> self(this);
    auto creating = createCategory(name);
    const std::optional<AnswerCategory> created = co_await std::move(creating);
    if (!created || !self)
        co_return created;
    auto assigning = self->addCategory(imageId, created->id);
    co_await std::move(assigning);
    co_return created;
}

QCoro::Task<> OpenQuestionNotifier::deleteCategory(QString labelId)
{
    const auto* current = state().value();
    if (!current)
        co_return;
    const auto position = std::find_if(current->categories.cbegin(), current->categories.cend(),
                                       [&](const AnswerCategory& c) { return c.id == labelId; });
    if (position == current->categories.cend())
        co_return;
    // Copied, with its index, because the state that holds it is replaced before the backend
    // answers.
    const AnswerCategory deleted = *position;
    const qsizetype index = position - current->categories.cbegin();
    QSet<QString> imagesWithLabel;
    QSet<QString> entriesWithLabel;
    OpenQuestionState next = *current;
    next.categories.removeAt(index);
    // A label can sit in an image's own ids and in its assignment entry. Both are cleared, and
    // each set records where the label really was, so that an undo does not add it elsewhere.
    for (OpenAnswerImage& image : next.images) {
        if (image.categoryIds.remove(labelId))
            imagesWithLabel.insert(image.id);
    }
    for (auto it = next.categoryAssignments.begin(); it != next.categoryAssignments.end(); ++it) {
        if (it->remove(labelId))
            entriesWithLabel.insert(it.key());
    }
    setData(std::move(next));

    const QPointer<OpenQuestionNotifier> self(this);
    auto repository = m_repository;
    auto deleting = repository->deleteTag(labelId);
    const auto result = co_await std::move(deleting);
    if (!self || result || !self->state().value())
        co_return;
    // Bring back only the deleted label: everything else changed meanwhile stays.
    OpenQuestionState restored = *self->state().value();
    // The check prevents a duplicate if the label is already back. The index is capped because the
    // list may have shrunk: a label from index 3 goes in at 1 if only one category is left.
    if (std::none_of(restored.categories.cbegin(), restored.categories.cend(),
                     [&](const AnswerCategory& c) { return c.id == labelId; }))
        restored.categories.insert(std::min(index, restored.categories.size()), deleted);
    for (OpenAnswerImage& image : restored.images) {
        if (imagesWithLabel.contains(image.id))
            image.categoryIds.insert(labelId);
    }
    // Entries first made after the deletion are not in the recorded set and stay as the user left
    // them.
    for (auto it = restored.categoryAssignments.begin(); it != restored.categoryAssignments.end(); ++it) {
        if (entriesWithLabel.contains(it.key()))
            it->insert(labelId);
    }
    self->setData(std::move(restored));
    self->m_notices->showError(result.error());
}

} // namespace veskar::results
