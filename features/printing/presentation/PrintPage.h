#pragma once

// The page of "/print": template list, printer, copies and print button, the pending run's card and
// the preview. It shows the printing state holder's state and changes it only through its operations.

#include "features/printing/application/PrintingNotifier.h"

#include <veskar/di/Container.h>

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace veskar::printing {

class CopiesStepper;
class CtrlGroup;
class PreviewArea;
class PrintBatchStatus;
class PrinterControl;
class SuccessOverlay;
class TemplateListPanel;

class PrintPage : public QWidget
{
    Q_OBJECT
public:
    explicit PrintPage(di::Container& container, QWidget* parent = nullptr);
    ~PrintPage() override;

    PrintingNotifier& notifier() const { return *m_notifier; }
    TemplateListPanel* listPanel() const { return m_listPanel; }
    PrinterControl* printerControl() const { return m_printer; }
    CopiesStepper* stepper() const { return m_stepper; }
    QPushButton* printButton() const { return m_printButton; }
    PrintBatchStatus* batchStatus() const { return m_batch; }
    PreviewArea* preview() const { return m_preview; }
    /// Every success overlay opened by this page, oldest first (closed ones are null).
    const QList<QPointer<SuccessOverlay>>& overlays() const { return m_overlays; }

private:
    void render();
    void connectList();

    di::Container& m_container;
    di::Subscription<PrintingNotifier> m_notifierSubscription;
    std::shared_ptr<PrintingNotifier> m_notifier;
    di::Subscription<templates::TemplateList> m_listSubscription;
    QMetaObject::Connection m_listConnection;
    PrintOutcome m_lastOutcome = PrintOutcome::notAttempted;
    QList<QPointer<SuccessOverlay>> m_overlays;

    TemplateListPanel* m_listPanel = nullptr;
    CtrlGroup* m_printerGroup = nullptr;
    CtrlGroup* m_copiesGroup = nullptr;
    PrinterControl* m_printer = nullptr;
    CopiesStepper* m_stepper = nullptr;
    QPushButton* m_printButton = nullptr;
    PrintBatchStatus* m_batch = nullptr;
    PreviewArea* m_preview = nullptr;
};

} // namespace veskar::printing
