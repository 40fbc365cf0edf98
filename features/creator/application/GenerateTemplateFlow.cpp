/*
 * Publishes one design in a coroutine that outlives the call starting it and reports through a
 * shared stream state. runStages awaits the ports in order and adds a step event before each
 * stage; runFlow turns its outcome into the final event or an error and then closes the stream.
 * Events queue in State until a listener attaches, and a cancel from the caller is seen there at
 * the next stage check. Runs of one flow share its Deps, which is how the short uid of a lost save
 * reaches a retry.
 */
#include "features/creator/application/GenerateTemplateFlow.h"

#include "core/Guard.h"

#include <deque>
#include <stdexcept>

namespace veskar::creator {

struct GenerateStepStream::State
{
    std::deque<std::variant<GenerateStep, std::exception_ptr>> pending;
    std::optional<Listener> listener;
    bool cancelled = false;
    bool closed = false;
    bool doneDelivered = false;

    void deliver()
    {
        if (!listener)
            return;
        while (!pending.empty() && !cancelled) {
            // The item leaves the queue before its callback runs, because the callback may call
            // cancel(), which clears the queue and ends this loop.
            auto item = std::move(pending.front());
            pending.pop_front();
            if (const auto* step = std::get_if<GenerateStep>(&item)) {
                if (listener->onEvent)
                    listener->onEvent(*step);
            } else if (listener->onError) {
                listener->onError(std::get<std::exception_ptr>(item));
            }
        }
        // onDone follows the last queued item, at most once: the flag is set first so that a
        // nested deliver() can't repeat it. A cancelled stream gets no onDone.
        if (closed && pending.empty() && !cancelled && !doneDelivered) {
            doneDelivered = true;
            if (listener->onDone)
                listener->onDone();
        }
    }
    /// safeAdd: dropped once cancelled or closed.
    void add(std::variant<GenerateStep, std::exception_ptr> item)
    {
        if (cancelled || closed)
            return;
        pending.push_back(std::move(item));
        deliver();
    }
    void close()
    {
        if (closed)
            return;
        closed = true;
        deliver();
    }
};

GenerateStepStream::GenerateStepStream(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

void GenerateStepStream::listen(Listener listener)
{
    if (m_state->listener)
        throw std::logic_error("the step stream admits one listener");
    m_state->listener = std::move(listener);
    m_state->deliver();
}

void GenerateStepStream::cancel()
{
    // Setting closed too makes isClosed() true at once and lets the run's own close() return
    // early. A stage already being awaited is not interrupted, as runStages checks cancelled only
    // between stages.
    m_state->cancelled = true;
    m_state->closed = true;
    m_state->pending.clear();
}

bool GenerateStepStream::isClosed() const
{
    return m_state->closed;
}

// Each run's coroutine holds its own shared pointer to this, so a run can finish after the
// GenerateTemplateFlow object is gone.
struct GenerateTemplateFlow::Deps
{
    std::shared_ptr<UserRepository> users;
    std::shared_ptr<TemplateRepository> templates;
    std::shared_ptr<SurveyPdfPort> pdfPort;
    CreateTemplate createTemplate;
    std::shared_ptr<SavedDraftRepository> drafts;
    std::optional<Unsettled> unsettled;
    std::function<void(const QString&, bool)> onPublished;
};

namespace {

using StreamState = GenerateStepStream::State;

// Leaves the calling coroutine at the first failed stage by raising its error. It relies on
// raise() throwing, since value() is read right after.
template<typename T>
T take(Result<T> result)
{
    if (!result)
        result.error()->raise();
    return std::move(result).value();
}

/// The five stages; none when the run was cancelled before a stage started.
QCoro::Task<std::optional<QString>> runStages(std::shared_ptr<GenerateTemplateFlow::Deps> deps,
                                              std::shared_ptr<StreamState> stream, TemplateContent content)
{
    if (stream->cancelled)
        co_return std::nullopt;
    stream->add(GenerateStep{GetLogoStep{}});
    auto logoTask = deps->users->fetchLogo();
    auto logoResult = co_await logoTask;
    const QByteArray logo = take(std::move(logoResult));

    if (stream->cancelled)
        co_return std::nullopt;
    stream->add(GenerateStep{GetShortUidsStep{}});
    if (deps->unsettled && deps->unsettled->content == content) {
        auto lookup = deps->templates->findTemplateUid(deps->unsettled->shortUid);
        auto storedResult = co_await lookup;
        const auto stored = take(std::move(storedResult));
        // Reached only when the lookup succeeded; a failed one raises in take() and keeps the
        // entry for another retry. If nothing was stored, the run goes on with a new short uid.
        deps->unsettled.reset();
        if (stored)
            co_return *stored; // the lost reply's save went through: that is this design's template
    }
    auto shortUidTask = deps->templates->fetchNextTemplateShortUid();
    auto shortUidResult = co_await shortUidTask;
    const QString shortUid = take(std::move(shortUidResult));

    if (stream->cancelled)
        co_return std::nullopt;
    stream->add(GenerateStep{GeneratePdfStep{}});
    auto pdfTask = deps->pdfPort->generate(content, logo, shortUid);
    auto generatedResult = co_await pdfTask;
    auto generated = take(std::move(generatedResult));

    if (stream->cancelled)
        co_return std::nullopt;
    stream->add(GenerateStep{CreateTemplateStep{}});
    auto payloadTask = deps->createTemplate.call(content, std::move(generated));
    auto payloadResult = co_await payloadTask;
    auto payload = take(std::move(payloadResult));

    // The last point where a cancel stops the run. Once the save has started, its result is used
    // even if the stream is cancelled meanwhile.
    if (stream->cancelled)
        co_return std::nullopt;
    stream->add(GenerateStep{SaveInDatabaseStep{}});
    auto saveTask = deps->templates->saveTemplate(std::move(payload), shortUid);
    auto saved = co_await saveTask;
    // Has to come before take(), which raises on a failed save and would leave it unrecorded.
    if (!saved && saved.error()->isTransient())
        deps->unsettled = GenerateTemplateFlow::Unsettled{content, shortUid};
    co_return take(std::move(saved));
}

QCoro::Task<> runFlow(std::shared_ptr<GenerateTemplateFlow::Deps> deps, std::shared_ptr<StreamState> stream,
                      TemplateContent content, std::optional<QString> draftUid)
{
    try {
        auto stagesTask =
            guard(runStages(deps, stream, std::move(content)), QStringLiteral("creator/generateTemplateFlow"));
        auto outcome = co_await stagesTask;
        // Two layers: an outcome without a value is a failure and becomes a FinalResult with the
        // error, while a value holding nullopt is a cancelled run and adds no event.
        if (outcome && *outcome) {
            if (draftUid) {
                auto removal = deps->drafts->remove(*draftUid);
                (void)co_await removal;
            }
            // Called directly and not through the stream, whose add() drops everything after a
            // cancel.
            if (deps->onPublished)
                deps->onPublished(**outcome, draftUid.has_value());
            stream->add(GenerateStep{FinalResult{Result<QString>(**outcome)}});
        } else if (!outcome) {
            stream->add(GenerateStep{FinalResult{Result<QString>(Err(outcome.error()))}});
        }
    } catch (...) {
        stream->add(std::current_exception());
    }
    stream->close();
}

} // namespace

GenerateTemplateFlow::GenerateTemplateFlow(std::shared_ptr<UserRepository> users,
                                           std::shared_ptr<TemplateRepository> templateRepository,
                                           std::shared_ptr<SurveyPdfPort> pdfPort, CreateTemplate createTemplate,
                                           std::shared_ptr<SavedDraftRepository> drafts)
    : m_deps(std::make_shared<Deps>(Deps{std::move(users),
                                         std::move(templateRepository),
                                         std::move(pdfPort),
                                         createTemplate,
                                         std::move(drafts),
                                         std::nullopt,
                                         {}}))
{
}

void GenerateTemplateFlow::setOnPublished(std::function<void(const QString&, bool)> onPublished)
{
    m_deps->onPublished = std::move(onPublished);
}

GenerateStepStream GenerateTemplateFlow::call(TemplateContent content, std::optional<QString> draftUid)
{
    // QCoro tasks start eagerly, so the first step is added before this method returns and waits
    // in the state for listen().
    auto stream = std::make_shared<StreamState>();
    auto run = runFlow(m_deps, stream, std::move(content), std::move(draftUid)); // runs on by itself
    return GenerateStepStream(stream);
}

} // namespace veskar::creator
