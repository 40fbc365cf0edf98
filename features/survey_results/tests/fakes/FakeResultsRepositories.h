/*
 * Stands in for the template, mark count and open answer repositories, so that a test sets what
 * each fetch yields. Some calls answer at once from a public field; others suspend on a Deferred
 * until the test resolves it, and most of those first record themselves in calls, writes or crops.
 * Copies of a Deferred share one state, so resolving the recorded copy wakes the coroutine that
 * waits on its own copy.
 */
#pragma once

// Repositories whose replies the test releases one by one, in any order.

#include "features/survey_results/application/ResultsRepositories.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace veskar::results::testing {

/// A reply the test gives later; awaiting it suspends until then.
template<typename T>
class Deferred
{
    struct State
    {
        std::optional<T> value;
        // Holds one handle, so a Deferred that is still pending may have only one coroutine
        // waiting on it.
        std::coroutine_handle<> waiter;
    };
    struct Awaiter
    {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        void await_resume() const noexcept {}
    };

public:
    QCoro::Task<T> wait() const
    {
        // The coroutine frame keeps its own pointer, since the Deferred behind this may be gone
        // when the value arrives.
        auto state = m_state;
        Awaiter waiting{state}; // named: GCC 12 destroys a braced temporary in co_await twice
        co_await waiting;
        // Copied, not moved: the state stays resolved, and a later wait gets the same value
        // without suspending.
        co_return T(*state->value);
    }
    void resolve(T value) const
    {
        // Stored before the resume below, because the woken coroutine reads the value straight
        // away.
        m_state->value.emplace(std::move(value));
        // The handle is cleared first, so a second resolve replaces the value but resumes nobody.
        // The waiter runs inside this call, up to its next suspension.
        if (auto waiter = std::exchange(m_state->waiter, {}))
            waiter.resume();
    }
    bool isResolved() const { return m_state->value.has_value(); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline AppErrorPtr serverError(const QString& code = QStringLiteral("500"))
{
    return std::make_shared<ServerError>(code);
}

class FakeTemplateRepository final : public TemplateRepository
{
public:
    Result<QList<Template>> templates = QList<Template>();
    Result<QList<ScanDate>> scanDates = QList<ScanDate>();
    Result<QList<TemplateScanCount>> scanCounts = QList<TemplateScanCount>();
    // By survey uid; a survey without an entry gets a successful empty list.
    QHash<QString, QList<Jos>> units;
    /// Surveys whose unit list fails.
    QSet<QString> failingUnits;
    int templateCalls = 0;
    int scanDateCalls = 0;

    QCoro::Task<Result<QList<Template>>> fetchTemplates() override
    {
        ++templateCalls;
        co_return templates;
    }
    QCoro::Task<Result<QList<Jos>>> fetchJosList(QString shortUid) override
    {
        if (failingUnits.contains(shortUid))
            co_return Err(serverError());
        co_return units.value(shortUid);
    }
    QCoro::Task<Result<QList<ScanDate>>> fetchScanDates() override
    {
        ++scanDateCalls;
        co_return scanDates;
    }
    QCoro::Task<Result<QList<TemplateScanCount>>> fetchScanCountsByPeriod() override { co_return scanCounts; }
};

class FakeMarkRepository final : public AnswerMarkCountRepository
{
public:
    struct Call
    {
        QString questionUid;
        MarkCountQuery query;
        Deferred<Result<QList<AnswerMarkCount>>> reply;
    };
    // A deque keeps references to its elements valid across push_back, so a test may hold one Call
    // while others arrive.
    std::deque<Call> calls;
    Result<QList<QuarterAnswerMarkCounts>> quarterly = QList<QuarterAnswerMarkCounts>();

    QCoro::Task<Result<QList<AnswerMarkCount>>> fetchAnswerMarkCounts(QString questionUid,
                                                                      MarkCountQuery query) override
    {
        calls.push_back({questionUid, query, {}});
        // A copy sharing the entry's state, so the wait does not depend on the entry staying in
        // calls.
        const auto reply = calls.back().reply;
        auto waiting = reply.wait();
        co_return co_await std::move(waiting);
    }
    QCoro::Task<Result<QList<QuarterAnswerMarkCounts>>> fetchQuarterlyAnswerMarkCounts(QString) override
    {
        co_return quarterly;
    }
};

class FakeOpenAnswerRepository final : public OpenAnswerRepository
{
public:
    struct Write
    {
        QString kind;
        QString crop;
        QString label;
        Deferred<Result<>> reply;
    };
    QList<OpenAnswerOnScanRef> refs;
    QList<AnswerTag> tags;
    std::deque<Write> writes;
    std::deque<std::pair<QString, Deferred<Result<OpenAnswerCrop>>>> crops;
    // Shared by all createTag calls: once resolved, later calls return the same tag at once.
    Deferred<Result<AnswerTag>> created;
    int cropsRunning = 0;
    // Highest value cropsRunning has reached: three fetches started, one answered, then a fourth
    // started gives 1, 2, 3, 2, 3, so 3.
    int mostCropsAtOnce = 0;

    QCoro::Task<Result<QList<OpenAnswerOnScanRef>>> fetchOpenAnswerRefs(QString) override { co_return refs; }
    QCoro::Task<Result<QList<AnswerTag>>> fetchTags() override { co_return tags; }
    QCoro::Task<Result<OpenAnswerCrop>> fetchOpenAnswerCrop(OpenAnswerOnScanRef ref) override
    {
        crops.push_back({ref.answerOnScanUid, {}});
        const auto reply = crops.back().second;
        ++cropsRunning;
        mostCropsAtOnce = std::max(mostCropsAtOnce, cropsRunning);
        auto waiting = reply.wait();
        auto result = co_await std::move(waiting);
        // Reached for a failed crop too, as the error arrives as a value.
        --cropsRunning;
        co_return result;
    }
    QCoro::Task<Result<AnswerTag>> createTag(QString) override
    {
        auto waiting = created.wait();
        co_return co_await std::move(waiting);
    }
    // Recorded with an empty crop, as a deletion concerns the tag alone; label holds the tag uid.
    QCoro::Task<Result<>> deleteTag(QString tagUid) override { return write("delete", {}, tagUid); }
    QCoro::Task<Result<>> addTag(QString crop, QString tag) override { return write("add", crop, tag); }
    QCoro::Task<Result<>> removeTag(QString crop, QString tag) override { return write("remove", crop, tag); }

private:
    QCoro::Task<Result<>> write(QString kind, QString crop, QString label)
    {
        writes.push_back({kind, crop, label, {}});
        const auto reply = writes.back().reply;
        auto waiting = reply.wait();
        co_return co_await std::move(waiting);
    }
};

} // namespace veskar::results::testing
