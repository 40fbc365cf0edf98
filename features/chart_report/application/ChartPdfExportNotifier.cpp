/*
 * Carries one PDF save from the choice of a destination to the closing notice. The state goes from
 * idle to choosing, then to writing if a path was chosen, and back to idle, with changed() emitted
 * for real differences only. A dialog closed without a path ends the run without a notice, while
 * failed results and exceptions meet in one variable that is shown at the end.
 */
#include "features/chart_report/application/ChartPdfExportNotifier.h"

#include "features/survey_results/application/ExportFiles.h"

#include "core/AppLogger.h"
#include "core/StackTrace.h"
#include "shared/notices/application/AppNotices.h"

#include <QDebug>
#include <QPointer>

namespace veskar::chartreport {

QDebug operator<<(QDebug out, const ChartPdfExportState& state)
{
    QDebugStateSaver saver(out);
    out.nospace() << "ChartPdfExportState(isBusy: " << state.isBusy << ", message: " << state.message << ")";
    return out;
}

ChartPdfExportNotifier::ChartPdfExportNotifier(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

void ChartPdfExportNotifier::setState(ChartPdfExportState next)
{
    if (m_disposed || next == m_state)
        return;
    m_state = std::move(next);
    emit changed();
}

QCoro::Task<> ChartPdfExportNotifier::exportDocument(ChartPdfDocument document)
{
    if (m_state.isBusy || document.questions().isEmpty())
        co_return;
    // Held until this save ends, even when no screen watches the holder any more.
    std::shared_ptr<void> keepAlive = m_deps.keepAlive ? m_deps.keepAlive() : nullptr;
    const QPointer<ChartPdfExportNotifier> self(this);
    // Both are fetched before the first await and kept as locals, so they stay usable if the
    // holder goes away.
    const auto operations = m_deps.operations();
    const auto notices = m_deps.notices();
    // The holder can end in two ways: destroyed, which makes the QPointer null, or disposed but
    // still referenced.
    auto alive = [&] { return self && !self->m_disposed; };
    setState(ChartPdfExportState::choosing());

    AppErrorPtr failure;
    try {
        const QString name = results::exportFileName(QStringLiteral("pdf"), {QStringLiteral("Wykresy"),
                                                                             document.shortUid(), document.title()});
        auto choosing = operations->chooseDestination(name);
        const auto chosen = co_await std::move(choosing);
        if (!chosen) {
            failure = chosen.error();
        } else if (alive() && chosen->has_value()) {
            const QString path = **chosen;
            self->setState(ChartPdfExportState::writing());
            auto saving = operations->save(path, document);
            // Disposing the holder during this await does not stop the save; it suppresses the
            // notice that follows.
            const auto saved = co_await std::move(saving);
            if (!saved)
                failure = saved.error();
            else if (alive())
                notices->showInfo(QStringLiteral("Wykresy zapisane: ") + path);
        }
    } catch (const AppError& error) {
        // Cloned because the caught object ends with the handler, and the notice comes later.
        failure = error.clone();
    } catch (...) {
        auto wrapped = std::make_shared<UnexpectedError>(QStringLiteral("chart PDF export failed"),
                                                         std::current_exception(), StackTrace::capture());
        appLogger().appError(*wrapped, QStringLiteral("chartPdf/export"));
        failure = wrapped;
    }
    // Idle again before the error is shown, so a failing notice cannot leave the holder busy.
    if (self)
        self->setState(ChartPdfExportState::idle());
    // This may be the last watch of the provider, and dropping it can end the holder. That is why
    // alive() is asked afresh before the error is shown.
    keepAlive.reset();
    if (failure && alive())
        notices->showError(failure);
}

} // namespace veskar::chartreport
