/*
 * Turns the editor's state into a rendered preview form. PreviewRequest keeps the current snapshot
 * and signals when a refresh brings a different one; CreatorPreviewNotifier answers with a new
 * numbered rendering, fetching the logo first and then the form from the port. Renderings may
 * overlap, and the shared generation counter decides which of them may write its result into the
 * notifier.
 */
#include "features/creator/application/CreatorPreview.h"

#include "core/AppLogger.h"

#include <QPointer>

namespace veskar::creator {

TemplateContent previewContent(const PreviewInputs& inputs)
{
    TemplateContent content;
    content.title = inputs.title;
    content.description = inputs.description;
    content.surveyType = inputs.surveyType;
    for (const QuestionUi& q : inputs.questions) {
        Question question;
        question.type = q.type;
        question.answerLayout = q.answerLayout;
        question.text = q.text;
        if (q.type == QuestionType::open) {
            question.answers.append(Answer{QString::fromLatin1(kOpenQuestionAnswerText), -1});
        } else {
            for (qsizetype i = 0; i < q.answers.size(); ++i) {
                const AnswerUi& a = q.answers[i];
                bool isNumber = false;
                const int fromText = a.text.trimmed().toInt(&isNumber);
                // A code wins over the text, and the text over the position, which counts from 1.
                // Without codes, the answers "No", " 5 " and "2.5" get 1, 5 and 3: spaces are
                // trimmed, while toInt rejects "2.5".
                const double value = a.code ? double(*a.code) : isNumber ? double(fromText) : double(i + 1);
                question.answers.append(Answer{a.text, value});
            }
        }
        content.questions.append(question);
    }
    return content;
}

void PreviewRequest::refresh(const CreationPanelState& state)
{
    PreviewInputs next = PreviewInputs::fromState(state);
    if (next == m_inputs)
        return;
    // Stored before the signal goes out, because render() reads the snapshot back through inputs()
    // from its slot.
    m_inputs = std::move(next);
    emit changed();
}

CreatorPreviewNotifier::CreatorPreviewNotifier(std::shared_ptr<PreviewRequest> request,
                                               std::shared_ptr<SurveyPdfPort> port, LogoSource logo, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_port(std::move(port))
    , m_logo(std::move(logo))
{
    connect(m_request.get(), &PreviewRequest::changed, this, &CreatorPreviewNotifier::render);
    render();
}

void CreatorPreviewNotifier::render()
{
    // Set before run() starts, since run() executes at once up to its first real suspension and
    // may already clear the flag before returning.
    m_rendering = true;
    emit changed();
    run(QPointer<CreatorPreviewNotifier>(this), ++m_generation, m_request->inputs(), m_port, m_logo);
}

// Static, with all it needs held in its own parameters, because the notifier may be destroyed
// during either wait; self has to be tested after each one before a member is touched.
QCoro::Task<> CreatorPreviewNotifier::run(QPointer<CreatorPreviewNotifier> self, quint64 generation,
                                          PreviewInputs inputs, std::shared_ptr<SurveyPdfPort> port, LogoSource logo)
{
    std::optional<QByteArray> logoBytes;
    if (logo) {
        // A missing or unreadable logo gives a preview without one.
        try {
            QCoro::Task<std::optional<QByteArray>> fetching = logo();
            logoBytes = co_await fetching;
        } catch (...) {
            logoBytes.reset();
        }
    }
    if (!self || generation != self->m_generation) {
        appLogger().d(QStringLiteral("preview superseded"));
        co_return;
    }
    AppErrorPtr failure;
    bool foreign = false;
    std::optional<CreatorPreview> made;
    try {
        QCoro::Task<Result<GeneratedTemplate>> rendering = port->preview(previewContent(inputs), logoBytes);
        Result<GeneratedTemplate> result = co_await rendering;
        if (result)
            made = CreatorPreview{result->pdfBytes, result->pageCount};
        else
            failure = result.error();
    } catch (const AppError& e) {
        failure = e.clone();
    } catch (...) {
        failure = std::make_shared<UnexpectedError>(std::nullopt, std::current_exception());
        foreign = true;
    }
    if (!self || generation != self->m_generation) {
        appLogger().d(QStringLiteral("preview superseded"));
        co_return;
    }
    // A superseded run has returned above, leaving the flag set for the run that replaced it.
    self->m_rendering = false;
    self->m_errorIsForeign = !made && foreign;
    if (made) {
        self->m_preview = std::move(made);
        self->m_error.reset();
    } else {
        self->m_error = failure;
    }
    emit self->changed();
}

} // namespace veskar::creator
