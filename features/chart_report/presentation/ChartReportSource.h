#pragma once

// What the chart report page reads of the report's state holders and what it calls on them: the
// document's state, the preparation's progress, the save's state and the retry.

#include "features/chart_report/presentation/ChartPdfEditorModel.h"

#include <QObject>
#include <QString>

#include <optional>

namespace veskar::chartreport {

struct LoadingProgress
{
    int completed = 0;
    /// 0 while the question list is not there yet.
    int total = 0;
};

struct ExportStatus
{
    bool busy = false;
    QString message;
};

class ChartReportSource : public QObject
{
    Q_OBJECT
public:
    enum class Phase { loading, failed, ready };

    using QObject::QObject;

    virtual Phase phase() const = 0;
    /// The failure's user-facing message when it is one of ours, else none.
    virtual std::optional<QString> errorMessage() const = 0;
    /// The template's title (with survey markup), once the document is there.
    virtual std::optional<QString> title() const = 0;
    virtual int questionCount() const = 0;
    virtual LoadingProgress progress() const = 0;
    virtual ExportStatus exportStatus() const = 0;
    virtual void retry() = 0;

signals:
    /// Any of the above changed.
    void changed();
};

} // namespace veskar::chartreport
