#pragma once

// The printing screen's state holder: selection, PDF and placements, printers, copy count and the
// print run with its batch, progress, outcome and resumption. Lives as long as the container.

#include "features/printing/application/PrintingState.h"
#include "shared/templates/application/TemplateList.h"

#include <veskar/di/Container.h>

#include <QObject>

#include <atomic>
#include <memory>

namespace veskar::printing {

class PrintingNotifier : public QObject
{
    Q_OBJECT
public:
    using ListValue = di::AsyncValue<QList<templates::TemplateBaseInfo>>;

    /// Listens to the shared template list at once and loads the printers right after the current event.
    explicit PrintingNotifier(di::Reader reader, QObject* parent = nullptr);
    ~PrintingNotifier() override;

    const PrintingState& state() const { return m_state; }

    QCoro::Task<> selectTemplate(std::optional<QString> shortUid, bool reload = false);
    QCoro::Task<> reloadPdf();
    QCoro::Task<> loadPrinters();
    void setPrinter(PrinterPtr printer);
    void setCopiesNumber(int copies);
    void increaseCopies();
    void decreaseCopies();
    QCoro::Task<> printDocument();
    void finishPrintBatch();

signals:
    void changed();

private:
    void setState(PrintingState next);
    void listenToTemplates();
    ListValue currentList() const;
    void synchronizeTemplate(const ListValue& list);
    void clearTemplate();
    void rejectPrint(const AppError& error);
    void showError(const AppErrorPtr& error);
    /// The provider's value, or null with `failure` set when it cannot be built (no backend yet, say).
    template<typename T>
    std::shared_ptr<T> collaborator(const di::Provider<T>& provider, AppErrorPtr& failure) const;
    QCoro::Task<> sendLinkedCopies(QByteArray pdf, PrinterPtr printer, int alreadySent, AppErrorPtr* failure,
                                   bool* abandoned);

    di::Reader m_reader;
    PrintingState m_state;
    int m_generation = 0;
    bool m_awaitingTemplates = false;
    di::Subscription<templates::TemplateList> m_templates;
    QMetaObject::Connection m_listConnection;
    /// Set when the holder goes; a linked run's cancellation test reads it.
    std::shared_ptr<std::atomic<bool>> m_disposed = std::make_shared<std::atomic<bool>>(false);
};

/// Keep-alive: a selection, printer, copy count and a pending run survive leaving the screen.
extern const di::Provider<PrintingNotifier> printingProvider;

} // namespace veskar::printing
