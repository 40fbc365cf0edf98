/*
 * Builds the printing page and keeps it in step with two sources: the printing notifier and the
 * template list. User actions go to the notifier or invalidate the list provider; they do not
 * alter the widgets' state here. A change in either source leads to render, which pushes the
 * current state into the child widgets again. The list's holder is fetched through its
 * subscription, so its signal is reconnected whenever the watch callback runs.
 */
#include "features/printing/presentation/PrintPage.h"

#include "features/printing/presentation/PrintPreview.h"
#include "features/printing/presentation/PrintWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/templates/TemplatesWiring.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veskar::printing {

PrintPage::PrintPage(di::Container& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("printPage"));
    m_notifierSubscription = container.watch(printingProvider);
    m_notifier = m_notifierSubscription.get();
    // The callback moves the changed signal to the holder the subscription now returns before
    // render reads it; otherwise later changes of that holder would go unseen.
    m_listSubscription = container.watch(templates::templateListProvider, this, [this] {
        connectList();
        render();
    });
    // Seeded before the first render, so a page opened while the state still says success does not
    // show the overlay for that earlier print.
    m_lastOutcome = m_notifier->state().printOutcome;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(16);
    outer->addWidget(plainLabel(QStringLiteral("Drukowanie"), theme::TextRole::headlineSmall, this));

    auto* sides = new QHBoxLayout;
    sides->setSpacing(24);
    outer->addLayout(sides, 1);
    m_listPanel = new TemplateListPanel(this);
    sides->addWidget(m_listPanel);

    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    sides->addLayout(right, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("controlsBar"));
    auto* flow = new FlowLayout(16, 16, bar);
    m_printer = new PrinterControl;
    m_printerGroup = new CtrlGroup(2, QStringLiteral("DRUKARKA"), m_printer, bar);
    m_stepper = new CopiesStepper;
    m_copiesGroup = new CtrlGroup(3, QStringLiteral("LICZBA KOPII"), m_stepper, bar);
    // The button sits on the groups' control line: an empty header's height above it.
    auto* buttonBox = new QWidget(bar);
    auto* buttonColumn = new QVBoxLayout(buttonBox);
    buttonColumn->setContentsMargins(0, 30, 0, 0);
    m_printButton = new QPushButton(QStringLiteral("Drukuj"), buttonBox);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_printButton->setProperty("variant", QStringLiteral("filled"));
    m_printButton->setIcon(icons::icon(u"print", Qt::white));
    m_printButton->setMinimumWidth(140);
    m_printButton->setCursor(Qt::PointingHandCursor);
    buttonColumn->addWidget(m_printButton);
    flow->addWidget(m_printerGroup);
    flow->addWidget(m_copiesGroup);
    flow->addWidget(buttonBox);
    right->addWidget(bar);

    m_batch = new PrintBatchStatus(this);
    right->addWidget(m_batch);
    right->addWidget(plainLabel(QStringLiteral("PODGLĄD FORMULARZA"), theme::TextRole::labelMedium, this));
    m_preview = new PreviewArea(container, m_notifier, this);
    right->addWidget(m_preview, 1);

    // This handler holds a weak pointer, so a click does nothing once the notifier is gone.
    const QPointer<PrintingNotifier> notifier(m_notifier.get());
    connect(m_listPanel, &TemplateListPanel::templateClicked, this, [notifier](const QString& shortUid) {
        if (notifier)
            (void)notifier->selectTemplate(shortUid);
    });
    connect(m_listPanel, &TemplateListPanel::retryClicked, this,
            [this] { m_container.invalidate(templates::templateListProvider); });
    // The control reports only a URL, which is looked up among the printers in the current state.
    // An unknown URL leaves the selection as it was.
    connect(m_printer, &PrinterControl::printerChosen, this, [this](const QString& url) {
        for (const PrinterPtr& printer : m_notifier->state().printers) {
            if (printer->url == url) {
                m_notifier->setPrinter(printer);
                return;
            }
        }
    });
    connect(m_printer, &PrinterControl::refreshRequested, this, [this] { (void)m_notifier->loadPrinters(); });
    connect(m_stepper, &CopiesStepper::copiesTyped, this, [this](int copies) { m_notifier->setCopiesNumber(copies); });
    connect(m_stepper, &CopiesStepper::decreaseRequested, this, [this] { m_notifier->decreaseCopies(); });
    connect(m_stepper, &CopiesStepper::increaseRequested, this, [this] { m_notifier->increaseCopies(); });
    connect(m_printButton, &QPushButton::clicked, this, [this] { (void)m_notifier->printDocument(); });
    connect(m_batch, &PrintBatchStatus::finishRequested, this, [this] { m_notifier->finishPrintBatch(); });
    connect(m_notifier.get(), &PrintingNotifier::changed, this, &PrintPage::render);

    // Comes last because render dereferences the child widgets created above.
    connectList();
    render();
}

PrintPage::~PrintPage()
{
    // Cuts the list signal before the members are destroyed; the QObject base would drop it only
    // afterwards.
    disconnect(m_listConnection);
}

// Can be called repeatedly: the old connection is dropped first, so one change does not trigger
// several renders. If get() throws, the page stays unconnected, and render catches the same
// failure to show it as a list error.
void PrintPage::connectList()
{
    disconnect(m_listConnection);
    try {
        const auto list = m_listSubscription.get();
        m_listConnection = connect(list.get(), &di::AsyncStateHolder::changed, this, &PrintPage::render);
    } catch (...) {
    }
}

void PrintPage::render()
{
    const PrintingState& state = m_notifier->state();
    // The loading value is only a starting point; it is replaced by the holder's state or, if
    // get() throws, by an error value.
    auto list = di::AsyncValue<QList<templates::TemplateBaseInfo>>::loading();
    try {
        list = m_listSubscription.get()->state();
    } catch (...) {
        list = di::AsyncValue<QList<templates::TemplateBaseInfo>>::error(std::current_exception());
    }
    m_listPanel->render(list, state.isBusy(), state.templateShortUid);
    m_printer->render(state);
    m_stepper->render(state.copiesNumber, state.isBusy());
    m_printerGroup->badge()->setDone(state.selectedPrinter != nullptr);
    m_copiesGroup->badge()->setDone(state.copiesNumber > 0);
    m_printButton->setText(printButtonText(state));
    setEnabledFaded(m_printButton, canPrint(state), 0.5);
    m_batch->render(state);

    // The overlay belongs to the step into success, not to the state itself. With success already
    // recorded, a further render, say after a change of copies, opens nothing; the outcome must
    // leave success before another overlay appears. The new outcome is stored before the overlay
    // is created, so a nested render would not open a second one.
    const PrintOutcome previous = m_lastOutcome;
    m_lastOutcome = state.printOutcome;
    if (state.printOutcome == PrintOutcome::success && previous != PrintOutcome::success)
        m_overlays.append(SuccessOverlay::show(this, QStringLiteral("Wysłano do drukarki"), 3000));
}

} // namespace veskar::printing
