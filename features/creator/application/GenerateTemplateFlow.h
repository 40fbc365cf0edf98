#pragma once

// Publishes a design in five stages (logo, short uid, PDF, checks and payload, save), announcing each as
// it begins and ending with one FinalResult, through a stream with one listener.

#include "features/creator/application/CreateTemplate.h"
#include "features/creator/application/CreatorPorts.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace veskar::creator {

struct GetLogoStep
{
};
struct GetShortUidsStep
{
};
struct GeneratePdfStep
{
};
struct CreateTemplateStep
{
};
struct SaveInDatabaseStep
{
};
struct FinalResult
{
    Result<QString> result;
};

using GenerateStep =
    std::variant<GetLogoStep, GetShortUidsStep, GeneratePdfStep, CreateTemplateStep, SaveInDatabaseStep, FinalResult>;

/// The events of one run. Events emitted before the listener attaches wait and are delivered on listen.
class GenerateStepStream
{
public:
    struct Listener
    {
        std::function<void(const GenerateStep&)> onEvent;
        std::function<void(std::exception_ptr)> onError;
        std::function<void()> onDone;
    };

    struct State;
    explicit GenerateStepStream(std::shared_ptr<State> state);

    /// One listener only; a second call throws std::logic_error.
    void listen(Listener listener);
    /// Ends the subscription: nothing is delivered any more and no later stage starts.
    void cancel();
    bool isClosed() const;

private:
    std::shared_ptr<State> m_state;
};

class GenerateTemplateFlow
{
public:
    GenerateTemplateFlow(std::shared_ptr<UserRepository> users, std::shared_ptr<TemplateRepository> templateRepository,
                         std::shared_ptr<SurveyPdfPort> pdfPort, CreateTemplate createTemplate,
                         std::shared_ptr<SavedDraftRepository> drafts);

    /// Starts one run at once. `draftUid`: the local draft the content came from, deleted after a
    /// successful save.
    GenerateStepStream call(TemplateContent content, std::optional<QString> draftUid = std::nullopt);
    /// Told of every published template, also when nobody listens to the run any more (the page was
    /// left during the save): whoever shows the template and draft lists reloads them.
    void setOnPublished(std::function<void(const QString& templateUid, bool draftDeleted)> onPublished);

    /// A run whose save ended with a lost reply (network failure, time-out) may have stored the
    /// template. Its short uid is kept, and the next run of the same content first looks that template
    /// up, so a retry never publishes the design twice.
    struct Unsettled
    {
        TemplateContent content;
        QString shortUid;
    };

    struct Deps;

private:
    std::shared_ptr<Deps> m_deps;
};

} // namespace veskar::creator
