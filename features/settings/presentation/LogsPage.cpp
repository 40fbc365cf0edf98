/*
 * Puts the application log behind a PIN gate and shows it live once unlocked. LogsPage stacks the
 * gate and the viewer and lets the shared LogsUnlocked flag decide between them: the gate's signal
 * calls unlock(), and the flag's changed signal runs render(). The viewer starts from the logger's
 * history, adds records as they are signalled and keeps at most AppLogger::kHistoryLimit of them.
 * Saving writes those kept records, not the contents of the text widget.
 */
#include "features/settings/presentation/LogsPage.h"

#include "core/AppError.h"
#include "core/AppLogger.h"
#include "features/settings/application/LogsUnlocked.h"
#include "features/settings/SettingsWiring.h"
#include "shared/notices/NoticesWiring.h"
#include "features/settings/presentation/DevModeWidgets.h"
#include "features/settings/presentation/SettingsWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veskar::settings {

namespace {

QLabel* appBarTitle(QWidget* parent)
{
    return styledLabel(QStringLiteral("Logi aplikacji"), "titleLarge", parent);
}

} // namespace

LogsPinGate::LogsPinGate(std::function<bool(const QString&)> matches, QWidget* parent)
    : QWidget(parent)
    , m_matches(std::move(matches))
    , m_pin(new PinField)
    , m_unlock(new QPushButton(QStringLiteral("Odblokuj")))
{
    auto* page = new QVBoxLayout(this);
    page->addWidget(appBarTitle(this));
    page->addStretch();
    auto* column = new QWidget(this);
    column->setFixedWidth(320);
    auto* layout = new QVBoxLayout(column);
    auto* lock = new icons::IconView(QStringLiteral("lock"), 40, theme::StudioAppTheme::colors().primary, column);
    lock->setObjectName(QStringLiteral("gateIcon"));
    layout->addWidget(lock, 0, Qt::AlignHCenter);
    auto* text = styledLabel(QStringLiteral("Podaj kod wsparcia, aby zobaczyć logi"), "bodyLarge", column);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_pin->setParent(column);
    layout->addWidget(m_pin);
    m_unlock->setParent(column);
    m_unlock->setProperty("variant", QStringLiteral("filled"));
    layout->addWidget(m_unlock);
    // Centred by stretches, not by alignment: an aligned item loses the wrapped text's height-for-width.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();

    // Submitting in the field and pressing the button take the same path, so both go through the
    // PIN check.
    connect(m_pin, &PinField::submitted, this, &LogsPinGate::tryUnlock);
    connect(m_unlock, &QPushButton::clicked, this, &LogsPinGate::tryUnlock);
}

void LogsPinGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The PIN is typed at once, as in the developer-mode dialog.
    m_pin->edit()->setFocus(Qt::OtherFocusReason);
}

void LogsPinGate::tryUnlock()
{
    // The field runs the comparison with the given predicate; the gate itself only announces
    // success and leaves the page switch to its owner.
    if (m_pin->check(m_matches))
        emit unlocked();
}

LogViewer::LogViewer(AppLogger& logger, SettingsServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_records(logger.history())
    , m_save(new QPushButton(QStringLiteral("Zapisz"), this))
    , m_text(new QPlainTextEdit(this))
{
    // A queued connection copies its arguments into an event, which needs the record type
    // registered before the first one is delivered.
    qRegisterMetaType<veskar::LogRecord>();
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    bar->addWidget(appBarTitle(this), 1);
    bar->addWidget(m_save);
    layout->addLayout(bar);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The style hint makes Qt choose another fixed-width font where no family has this name.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_text->setFont(mono);
    layout->addWidget(m_text, 1);

    // Records logged on other threads arrive queued on this one.
    connect(&logger, &AppLogger::recorded, this, &LogViewer::append);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The callback may run after the viewer is gone, so it holds a QPointer and tests it
        // before use. An empty path means nothing is written.
        const QPointer<LogViewer> self(this);
        const QString suggested = QStringLiteral("app-log-%1.txt")
                                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
        m_services.saveLogFile(this, suggested, [self](const QString& path) {
            if (self && !path.isEmpty())
                self->saveTo(path);
        });
    });
    rebuild();
}

void LogViewer::append(const LogRecord& record)
{
    m_records.append(record);
    // Drops the oldest record once the limit is passed, so m_records stays bounded however long
    // the page is open.
    if (m_records.size() > AppLogger::kHistoryLimit)
        m_records.removeFirst();
    QScrollBar* scroll = m_text->verticalScrollBar();
    // Has to be read before the append, which raises the maximum. The view follows new records
    // only if the reader was at the end; someone who scrolled up keeps their place.
    const bool atEnd = scroll->value() == scroll->maximum();
    m_text->appendPlainText(record.text());
    if (atEnd)
        scroll->setValue(scroll->maximum());
}

void LogViewer::rebuild()
{
    // Fills the text in one go from the history and starts at the newest record; later records go
    // through append().
    m_text->setPlainText(logText());
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

QString LogViewer::logText() const
{
    QStringList texts;
    for (const LogRecord& record : m_records)
        texts << record.text();
    return texts.join(QLatin1Char('\n'));
}

bool LogViewer::saveTo(const QString& path)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
    // leaves an existing file as it was. An earlier write error also makes commit() return false,
    // which is why the write() results need no check of their own.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(logText().toUtf8());
        file.write("\n");
        if (file.commit())
            return true;
    }
    m_services.notices.error(std::make_shared<FileAccessError>(path));
    return false;
}

namespace {

SettingsServices completed(di::Container& container, SettingsServices services)
{
    // An empty showError stands for the whole sink being unset, so the sink is replaced as a unit.
    // This needs the container, which withDefaults() is not given.
    if (!services.notices.showError)
        services.notices = noticeSinkOf(container.read(notices::appNoticesProvider));
    return services.withDefaults();
}

} // namespace

// Both arguments are prepared here because the delegated constructors use the services as they
// come.
LogsPage::LogsPage(di::Container& container, SettingsServices services, QWidget* parent)
    : LogsPage(container.watch(logsUnlockedProvider), completed(container, std::move(services)), parent)
{
}

LogsPage::LogsPage(di::Subscription<LogsUnlocked> subscription, SettingsServices services, QWidget* parent)
    : LogsPage(subscription.get(), std::move(services), nullptr, parent)
{
    // The subscription arrives as a parameter so that its value can feed the delegated
    // constructor. Moving it into the member then keeps the flag watched for the page's lifetime
    // instead of ending with this call.
    m_subscription = std::move(subscription);
}

LogsPage::LogsPage(std::shared_ptr<LogsUnlocked> logsUnlocked, SettingsServices services, AppLogger* logger,
                   QWidget* parent)
    : QWidget(parent)
    , m_logsUnlocked(std::move(logsUnlocked))
    , m_services(std::move(services))
    , m_logger(logger ? logger : &appLogger())
    , m_stack(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_gate = new LogsPinGate(m_services.logsSupportPinMatches, m_stack);
    m_stack->addWidget(m_gate);
    connect(m_gate, &LogsPinGate::unlocked, this, [this] { m_logsUnlocked->unlock(); });
    connect(m_logsUnlocked.get(), &LogsUnlocked::changed, this, &LogsPage::render);
    // The changed signal covers later changes only, so the first page is chosen here; a flag that
    // is already unlocked skips the gate.
    render();
}

void LogsPage::render()
{
    if (!m_logsUnlocked->isUnlocked()) {
        m_stack->setCurrentWidget(m_gate);
        return;
    }
    // Built on the first unlock, so the history is copied at that moment. If the flag is locked
    // again the viewer is only hidden: it goes on collecting records and comes back with them.
    if (!m_viewer) {
        m_viewer = new LogViewer(*m_logger, m_services, m_stack);
        m_stack->addWidget(m_viewer);
    }
    m_stack->setCurrentWidget(m_viewer);
}

} // namespace veskar::settings
