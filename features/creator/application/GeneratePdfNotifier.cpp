/*
 * Runs the template flow for one draft and turns its steps into the state the generate page shows.
 * The constructor maps the draft to content and schedules init(), which listens to the flow's
 * stream; each step passes through flowStepFrom() into setState(), which signals real changes. A
 * failure of the stream ends in the error view, from which retry() starts a fresh run.
 */
#include "features/creator/application/GeneratePdfNotifier.h"

#include "core/AppLogger.h"
#include "features/creator/application/TemplateDraftMapper.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace veskar::creator {

GenerateFlowStepUi flowStepFrom(const GenerateStep& step)
{
    return std::visit(
        [](const auto& s) -> GenerateFlowStepUi {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, GetLogoStep>)
                return GetLogoStepUi{};
            else if constexpr (std::is_same_v<S, GetShortUidsStep>)
                return GetShortUidsStepUi{};
            else if constexpr (std::is_same_v<S, GeneratePdfStep>)
                return GeneratePdfStepUi{};
            else if constexpr (std::is_same_v<S, CreateTemplateStep>)
                return CreateTemplateStepUi{};
            else if constexpr (std::is_same_v<S, SaveInDatabaseStep>)
                return SaveInDatabaseStepUi{};
            else if (s.result)
                return SuccessfulUi{*s.result};
            else
                return ErrorUi{s.result.error()};
        },
        step);
}

// The numbers depend on the order of the variant's alternatives. InitialUi and GetLogoStepUi share
// stage 0, which puts GetShortUidsStepUi, index 2, at stage 1 and SaveInDatabaseStepUi, index 5,
// at stage 4.
std::optional<int> stageIndex(const GenerateFlowStepUi& step)
{
    switch (step.index()) {
    case 0:
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    default:
        return std::nullopt;
    }
}

QString toString(const GeneratePdfState& state)
{
    // Must keep the order and length of GenerateFlowStepUi, whose index() picks the name; with an
    // entry too few, the lookup would read past the array.
    static const char* names[] = {"InitialUi",
                                  "GetLogoStepUi",
                                  "GetShortUidsStepUi",
                                  "GeneratePdfStepUi",
                                  "CreateTemplateStepUi",
                                  "SaveInDatabaseStepUi",
                                  "SuccessfulUi",
                                  "ErrorUi"};
    return QStringLiteral("GeneratePdfState(title: %1, flowStep: %2)")
        .arg(state.content.title, QString::fromLatin1(names[state.flowStep.index()]));
}

// Prints the pointer's address and leaves the draft's content out of the debug output.
QDebug operator<<(QDebug debug, const TemplateDraftPtr& draft)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "TemplateDraft@" << static_cast<const void*>(draft.get());
    return debug;
}

GeneratePdfNotifier::GeneratePdfNotifier(TemplateDraftPtr draft, std::shared_ptr<GenerateTemplateFlow> flow,
                                         QObject* parent)
    : QObject(parent)
    , m_draft(std::move(draft))
    , m_flow(std::move(flow))
{
    try {
        if (!m_draft)
            throw std::invalid_argument("no draft");
        m_state.content = TemplateDraftMapper::toTemplateContent(*m_draft);
    } catch (...) {
        // A design the mapping cannot read must not end the program: the error view shows it.
        auto error = std::make_shared<UnexpectedError>(std::nullopt, std::current_exception(), StackTrace::capture());
        appLogger().e(QStringLiteral("creator/generatePdfNotifier"), std::current_exception());
        m_state.flowStep = ErrorUi{error};
        // Keeps retry() from running the flow with the default content left by the failed mapping.
        m_unreadable = true;
        return;
    }
    // Deferred so that the creator can connect to changed() first. With this as the context, the
    // call is dropped if the notifier is destroyed before it.
    QTimer::singleShot(0, this, &GeneratePdfNotifier::init);
}

GeneratePdfNotifier::~GeneratePdfNotifier()
{
    if (m_stream)
        m_stream->cancel();
}

void GeneratePdfNotifier::setState(GeneratePdfState next)
{
    if (next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

void GeneratePdfNotifier::init()
{
    // An earlier run is cancelled before its stream is replaced, so that it does not go on
    // reporting into the new run's state.
    if (m_stream)
        m_stream->cancel();
    m_stream.reset();
    if (!m_flow)
        return;
    std::optional<QString> draftUid = m_draft ? m_draft->draftUid : std::nullopt;
    m_stream = m_flow->call(m_state.content, draftUid);
    QPointer<GeneratePdfNotifier> self(this);
    m_stream->listen(GenerateStepStream::Listener{
        [self](const GenerateStep& step) {
            if (!self)
                return;
            auto next = self->m_state;
            next.flowStep = flowStepFrom(step);
            self->setState(std::move(next));
        },
        [self](std::exception_ptr failure) {
            // An AppError is kept as a copy, since the caught object may end with its handler;
            // anything else is wrapped. Logging comes before the self check, so a failure is
            // recorded even when the page has gone.
            AppErrorPtr error;
            try {
                std::rethrow_exception(failure);
            } catch (const AppError& e) {
                error = e.clone();
            } catch (...) {
                error = std::make_shared<UnexpectedError>(std::nullopt, failure, StackTrace::capture());
            }
            appLogger().e(QStringLiteral("creator/generatePdfNotifier"), failure);
            if (!self)
                return;
            auto next = self->m_state;
            next.flowStep = ErrorUi{error};
            self->setState(std::move(next));
        },
        {}});
}

void GeneratePdfNotifier::retry()
{
    if (!std::holds_alternative<ErrorUi>(m_state.flowStep) || !m_flow || !m_draft || m_unreadable)
        return;
    // Going back to InitialUi first takes the page out of the error view, and a second call during
    // the new run returns at the guard above.
    auto next = m_state;
    next.flowStep = InitialUi{};
    setState(std::move(next));
    init();
}

} // namespace veskar::creator
