#pragma once

// Runs one save of a chart report at a time and tells the screens that it runs.

#include "features/chart_report/application/ChartPdfPorts.h"

#include <QObject>

#include <functional>
#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::chartreport {

struct ChartPdfExportState
{
    bool isBusy = false;
    QString message; ///< what the running save does; empty when idle

    static ChartPdfExportState idle() { return {}; }
    static ChartPdfExportState choosing() { return {true, QStringLiteral("Wybieranie miejsca zapisu…")}; }
    static ChartPdfExportState writing() { return {true, QStringLiteral("Tworzenie i zapisywanie PDF…")}; }

    bool operator==(const ChartPdfExportState&) const = default;
};

QDebug operator<<(QDebug out, const ChartPdfExportState& state);

class ChartPdfExportNotifier : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        std::function<std::shared_ptr<ChartPdfOperations>()> operations;
        std::function<std::shared_ptr<notices::AppNotices>()> notices;
        /// Keeps this holder alive while the returned object lives (a watch of its own provider).
        std::function<std::shared_ptr<void>()> keepAlive;
    };

    explicit ChartPdfExportNotifier(Dependencies dependencies, QObject* parent = nullptr);

    const ChartPdfExportState& state() const { return m_state; }
    /// Saves the document as a PDF; failures end as notices, never reach the caller. Does nothing while
    /// a save runs or for a document without questions.
    QCoro::Task<> exportDocument(ChartPdfDocument document);
    /// From now on the running save changes no state and shows nothing.
    void dispose() { m_disposed = true; }

signals:
    void changed();

private:
    void setState(ChartPdfExportState next);

    Dependencies m_deps;
    ChartPdfExportState m_state;
    bool m_disposed = false;
};

} // namespace veskar::chartreport
