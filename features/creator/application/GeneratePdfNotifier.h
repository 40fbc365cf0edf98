#pragma once

// The generate page's state: the running flow's stages, then the new template or the failure.

#include "core/Result.h"
#include "features/creator/application/GenerateTemplateFlow.h"
#include "features/creator/domain/CreationPanelState.h"
#include "features/creator/domain/TemplateContent.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QDebug;

namespace veskar::creator {

struct InitialUi
{
    bool operator==(const InitialUi&) const = default;
};
struct GetLogoStepUi
{
    bool operator==(const GetLogoStepUi&) const = default;
};
struct GetShortUidsStepUi
{
    bool operator==(const GetShortUidsStepUi&) const = default;
};
struct GeneratePdfStepUi
{
    bool operator==(const GeneratePdfStepUi&) const = default;
};
struct CreateTemplateStepUi
{
    bool operator==(const CreateTemplateStepUi&) const = default;
};
struct SaveInDatabaseStepUi
{
    bool operator==(const SaveInDatabaseStepUi&) const = default;
};
struct SuccessfulUi
{
    QString templateUid;
    bool operator==(const SuccessfulUi&) const = default;
};
struct ErrorUi
{
    AppErrorPtr error;
    bool operator==(const ErrorUi&) const = default;
};
using GenerateFlowStepUi = std::variant<InitialUi, GetLogoStepUi, GetShortUidsStepUi, GeneratePdfStepUi,
                                        CreateTemplateStepUi, SaveInDatabaseStepUi, SuccessfulUi, ErrorUi>;

GenerateFlowStepUi flowStepFrom(const GenerateStep& step);
/// 0 to 4 for the working view; none for the success and error views.
std::optional<int> stageIndex(const GenerateFlowStepUi& step);

struct GeneratePdfState
{
    TemplateContent content;
    GenerateFlowStepUi flowStep = InitialUi{};
    bool operator==(const GeneratePdfState&) const = default;
};
QString toString(const GeneratePdfState& state);

class GeneratePdfNotifier : public QObject
{
    Q_OBJECT
public:
    /// The run starts right after construction (on the next turn of the event loop). A draft the
    /// mapping cannot read shows the error view at once.
    GeneratePdfNotifier(TemplateDraftPtr draft, std::shared_ptr<GenerateTemplateFlow> flow, QObject* parent = nullptr);
    ~GeneratePdfNotifier() override;

    const GeneratePdfState& state() const { return m_state; }
    const TemplateDraftPtr& draft() const { return m_draft; }
    /// Only from the error view: a new run with the same content and draft uid.
    void retry();

signals:
    void changed();

private:
    void init();
    void setState(GeneratePdfState next);

    TemplateDraftPtr m_draft;
    std::shared_ptr<GenerateTemplateFlow> m_flow;
    GeneratePdfState m_state;
    std::optional<GenerateStepStream> m_stream;
    bool m_unreadable = false;
};

QDebug operator<<(QDebug debug, const TemplateDraftPtr& draft);

} // namespace veskar::creator
