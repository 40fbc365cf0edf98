/*
 * Shows one of three views in a fading stack, chosen from the notifier's view mode, and mirrors
 * its queue of prominent errors as modal dialogs. A state change emits changed, which runs render;
 * that picks the view, drops a list no longer shown and then evens out dialogs and errors. Closing
 * a dialog takes one error off the queue, which changes the state and runs render again, so the
 * dialog bookkeeping has to be right before the notifier is called.
 */
#include "features/scanning/presentation/ScanningPage.h"

#include "features/scanning/presentation/ScanConfigView.h"
#include "features/scanning/presentation/ScanListView.h"
#include "features/scanning/presentation/ScanSessionView.h"
#include "features/scanning/presentation/ZoomedScanViewer.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veskar::scanning {

ScanErrorDialog::ScanErrorDialog(const QString& text, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("scanErrorDialog"));
    setWindowTitle(QStringLiteral("Wystąpił błąd"));
    setModal(true);
    const auto& colors = theme::StudioAppTheme::colors();
    setStyleSheet(QStringLiteral("#scanErrorDialog { background: %1; } #scanErrorDialog QLabel { color: %2; }")
                      .arg(colors.surfaceContainerLowest.name(), colors.error.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    column->addWidget(new icons::IconView(QStringLiteral("error_outline"), 40, colors.error, this), 0,
                      Qt::AlignHCenter);
    auto* title = textLabel(QStringLiteral("Wystąpił błąd"), "titleLarge", this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text = textLabel(text, "bodyMedium");
    m_text->setObjectName(QStringLiteral("errorText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(m_text);
    column->addWidget(scroll, 1);
    m_close = new QPushButton(QStringLiteral("Zamknij"), this);
    m_close->setObjectName(QStringLiteral("closeErrorButton"));
    m_close->setProperty("error", true);
    column->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    // At most 400 wide and 80 % of the window's height.
    const QWidget* window = parent ? parent->window() : nullptr;
    // The window's height sets the limit, with 600 when there is no parent. A 900 high window
    // allows 720; a 200 high one would give 160, so the floor of 200 applies.
    const int maxHeight = window ? int(window->height() * 0.8) : 600;
    setMaximumSize(400, std::max(200, maxHeight));
    // 48 is the left and right margin together, so the text is measured at 352 wide; 200 is added
    // for everything around it. Text 100 high asks for 300, and text 900 high is cut to the
    // maximum and scrolls. The maximum is applied last and so wins over the 240 floor.
    const int textHeight = m_text->heightForWidth(400 - 48) + 200;
    resize(400, std::min(std::max(240, textHeight), maximumHeight()));
}

ScanningPage::ScanningPage(di::Container& container, QString appName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scanningPage"));
    m_subscription = container.watch(scanningUiProvider);
    m_notifier = m_subscription.get();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new FadingStack(this);
    m_config = new ScanConfigView(container, m_notifier.get(), std::move(appName));
    m_session = new ScanSessionView(m_notifier.get());
    m_stack->addWidget(m_config);
    m_stack->addWidget(m_session);
    layout->addWidget(m_stack);
    connect(m_notifier.get(), &ScanningUiNotifier::changed, this, &ScanningPage::render);
    // The notifier can already be in session mode when the page is built, so the first view is
    // taken from its state instead of waiting for a change.
    render();
}

// The dialogs are children of the page and are deleted by the base destructor, after m_dialogs and
// m_notifier are gone. Cutting their connections here keeps the finished handler from using those
// members.
ScanningPage::~ScanningPage()
{
    for (const auto& dialog : m_dialogs) {
        if (dialog)
            dialog->disconnect(this);
    }
}

QList<ScanErrorDialog*> ScanningPage::errorDialogs() const
{
    QList<ScanErrorDialog*> out;
    for (const auto& dialog : m_dialogs) {
        if (dialog)
            out.append(dialog);
    }
    return out;
}

void ScanningPage::openViewer(QList<ScanPtr> scans, int index, std::optional<InitialImageData> initial)
{
    // m_viewer tracks one viewer, so an earlier one is closed before the pointer is overwritten.
    if (m_viewer)
        m_viewer->close(false);
    m_viewer = ZoomedScanViewer::show(m_notifier.get(), this, std::move(scans), index, std::move(initial));
}

void ScanningPage::render()
{
    const auto& state = m_notifier->state();
    QWidget* target = m_config;
    if (state.viewMode == ViewMode::sessionMode) {
        target = m_session;
    } else if (state.viewMode == ViewMode::scanListMode) {
        // The list starts afresh (empty search) each time it is shown.
        if (m_list == nullptr) {
            m_list = new ScanListView(m_notifier.get());
            m_stack->addWidget(m_list);
            connect(m_list, &ScanListView::viewerRequested, this,
                    [this](QList<ScanPtr> scans, int index, std::optional<InitialImageData> initial) {
                        openViewer(std::move(scans), index, std::move(initial));
                    });
        }
        target = m_list;
    }
    // The fade comes before the list is removed, so the stack already has another current page
    // when the list leaves it.
    m_stack->fadeTo(target);
    if (m_list != nullptr && target != m_list) {
        m_stack->removeWidget(m_list);
        // removeWidget does not delete the widget. deleteLater keeps it alive until the event loop
        // runs, so a render started from one of the list's own handlers does not destroy it under
        // that handler.
        m_list->deleteLater();
        m_list = nullptr;
    }
    showErrors();
}

void ScanningPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt marks the widget visible before delivering this event, so the visibility check in
    // showErrors passes and errors queued while hidden open now.
    showErrors();
}

void ScanningPage::showErrors()
{
    const QStringList& errors = m_notifier->state().prominentErrors;
    // Dialogs and errors are matched by count, so entries whose dialog was deleted must go first
    // or they would count as open.
    m_dialogs.removeAll(nullptr);
    // Errors removed from elsewhere (another user signed in) close their dialogs.
    while (m_dialogs.size() > errors.size()) {
        QPointer<ScanErrorDialog> last = m_dialogs.takeLast();
        if (last) {
            // Without this, closing would run the finished handler and take a further error off
            // the queue.
            last->disconnect(this);
            last->close();
            last->deleteLater();
        }
    }
    // Only while shown: errors queued meanwhile are opened when the page is shown again.
    if (!isVisible())
        return;
    // With one dialog open and three errors queued, this opens errors[1] and errors[2].
    while (m_dialogs.size() < errors.size()) {
        auto* dialog = new ScanErrorDialog(errors[m_dialogs.size()], this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        m_dialogs.append(dialog);
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            // The dialog leaves the list before the error leaves the queue, because removing the
            // error runs showErrors again at once. From two of each, it then finds one of each and
            // does nothing; in the other order it would see one dialog too many and close another.
            m_dialogs.removeAll(dialog);
            m_dialogs.removeAll(nullptr);
            m_notifier->removeLastProminentError();
        });
        dialog->open();
    }
}

} // namespace veskar::scanning
