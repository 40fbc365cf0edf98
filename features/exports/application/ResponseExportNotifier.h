#pragma once

// The state of one export dialog: the document prepared for the chosen template and period, and the
// save that runs on it. A new period is a new key: its preparation starts over, and a late reply for an
// older key is dropped.

#include "features/exports/application/ExportPorts.h"
#include "features/exports/application/PrepareResponseExport.h"

#include <QObject>

#include <memory>

namespace veskar::notices {
class AppNotices;
}

namespace veskar::exports {

struct ResponseExportKey
{
    QString templateUid;
    std::optional<QDate> start;
    std::optional<QDate> endExclusive;
    bool operator==(const ResponseExportKey&) const = default;
};

/// "responseExportProvider(templateUid: …, start: yyyy-MM-dd, endExclusive: yyyy-MM-dd)", "null" for an
/// open end: the prepared state's name in logs.
QString toString(const ResponseExportKey& key);

struct ResponseExportState
{
    ResponseExportDocument document;
    bool isSaving = false;
    bool operator==(const ResponseExportState&) const = default;
};

/// "ResponseExportState(document: …, isSaving: …)".
QString toString(const ResponseExportState& state);

class ResponseExportNotifier : public QObject
{
    Q_OBJECT
public:
    enum class Phase { loading, error, data };

    ResponseExportNotifier(std::shared_ptr<PrepareResponseExport> prepare,
                           std::shared_ptr<ResponseExportOperations> operations,
                           std::shared_ptr<notices::AppNotices> notices, QObject* parent = nullptr);

    /// Prepares the document of the key, unless it is the key already shown.
    void watch(const ResponseExportKey& key);
    /// Prepares again; the error stays shown until the new attempt ends.
    void retry();
    /// Asks for the destination and writes the file; outcomes become notices. Ignored while a save runs
    /// or without a document.
    QCoro::Task<> save(ResponseExportFormat format, ResponseExportScope scope);

    Phase phase() const { return m_phase; }
    const std::optional<ResponseExportState>& state() const { return m_state; }
    const AppErrorPtr& error() const { return m_error; }
    const std::optional<ResponseExportKey>& key() const { return m_key; }

signals:
    void changed();

private:
    QCoro::Task<> prepare(bool showLoading);

    std::shared_ptr<PrepareResponseExport> m_prepare;
    std::shared_ptr<ResponseExportOperations> m_operations;
    std::shared_ptr<notices::AppNotices> m_notices;
    std::optional<ResponseExportKey> m_key;
    Phase m_phase = Phase::loading;
    std::optional<ResponseExportState> m_state;
    AppErrorPtr m_error;
    int m_generation = 0;
};

} // namespace veskar::exports
