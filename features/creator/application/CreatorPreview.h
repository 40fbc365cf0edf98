#pragma once

// The live preview: the snapshot it renders, whether the editor has moved on, and the rendering.

#include "core/Result.h"
#include "features/creator/application/CreatorPorts.h"
#include "features/creator/domain/CreationPanelState.h"

#include <QObject>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace veskar::creator {

/// A snapshot of what the preview renders; selection, validation and draft data are not part of it.
struct PreviewInputs
{
    QString title;
    QString description;
    templates::SurveyType surveyType = templates::SurveyType::standard;
    QList<QuestionUi> questions;

    static PreviewInputs fromState(const CreationPanelState& state)
    {
        return {state.title, state.description, state.surveyType, state.questions};
    }
    bool operator==(const PreviewInputs&) const = default;
};

/// The form the preview lays out: an open question gets "OPEN-QUESTION" with -1; another answer's
/// value is its code, else its text read as a whole number, else its position.
TemplateContent previewContent(const PreviewInputs& inputs);

/// The current snapshot.
class PreviewRequest : public QObject
{
    Q_OBJECT
public:
    explicit PreviewRequest(PreviewInputs initial, QObject* parent = nullptr)
        : QObject(parent)
        , m_inputs(std::move(initial))
    {
    }
    const PreviewInputs& inputs() const { return m_inputs; }
    /// Takes a new snapshot; an equal one notifies nobody.
    void refresh(const CreationPanelState& state);

signals:
    void changed();

private:
    PreviewInputs m_inputs;
};

inline bool previewIsStale(const PreviewInputs& snapshot, const CreationPanelState& state)
{
    return !(snapshot == PreviewInputs::fromState(state));
}

struct CreatorPreview
{
    QByteArray pdfBytes;
    int pageCount = 0;
};

/// Renders the snapshot whenever it changes. Only the newest rendering may land: an older one that
/// finishes later is dropped ("preview superseded"), as is anything finishing after this holder is gone.
class CreatorPreviewNotifier : public QObject
{
    Q_OBJECT
public:
    using LogoSource = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    CreatorPreviewNotifier(std::shared_ptr<PreviewRequest> request, std::shared_ptr<SurveyPdfPort> port,
                           LogoSource logo, QObject* parent = nullptr);

    bool isRendering() const { return m_rendering; }
    /// The last successful rendering, kept while the next one runs and after a failure.
    const std::optional<CreatorPreview>& preview() const { return m_preview; }
    /// The last rendering's failure; cleared when a rendering succeeds.
    const AppErrorPtr& error() const { return m_error; }
    /// Whether that failure came as something other than an AppError (wrapped into error()).
    bool errorIsForeign() const { return m_errorIsForeign; }
    /// How many renderings have started.
    quint64 generation() const { return m_generation; }

signals:
    void changed();

private:
    void render();
    static QCoro::Task<> run(QPointer<CreatorPreviewNotifier> self, quint64 generation, PreviewInputs inputs,
                             std::shared_ptr<SurveyPdfPort> port, LogoSource logo);

    std::shared_ptr<PreviewRequest> m_request;
    std::shared_ptr<SurveyPdfPort> m_port;
    LogoSource m_logo;
    bool m_rendering = false;
    std::optional<CreatorPreview> m_preview;
    AppErrorPtr m_error;
    bool m_errorIsForeign = false;
    quint64 m_generation = 0;
};

} // namespace veskar::creator
