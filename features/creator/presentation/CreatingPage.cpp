/*
 * Builds the survey editor page and connects it to the application through CreatingPageServices, a
 * set of callbacks, so that the page itself does not touch the container or the router. The shared
 * CreatingNotifier holds the form state; its changed signal updates the footer and the save
 * status, and the actions read the state back from it. A stored draft is put into the editor after
 * the page is first shown, and the logo and name arrive later through coroutines. Generating
 * validates the form first and then hands a TemplateDraft to the next page.
 */
#include "features/creator/presentation/CreatingPage.h"

#include "core/AppLogger.h"
#include "features/creator/CreatorWiring.h"
#include "features/creator/application/CreatingNotifier.h"
#include "features/creator/application/CreatorPreview.h"
#include "features/creator/presentation/CreatorLivePreview.h"
#include "features/creator/presentation/CreatorPanel.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/theme/AppTheme.h"

#include <veskar/di/Container.h>
#include <veskar/router/Router.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace veskar::creator {

namespace {

const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

const QString kTypeBUnavailable = QStringLiteral("Tworzenie ankiet typu B jest tymczasowo niedostępne.");

/// Fetches once, then hands the same answer to every later caller.
template<typename T>
std::function<QCoro::Task<std::optional<T>>()> once(std::function<QCoro::Task<std::optional<T>>()> fetch)
{
    // The outer optional tells whether a fetch has finished, the inner one holds its answer. A
    // finished fetch that found nothing is therefore remembered too and is not repeated.
    auto cached = std::make_shared<std::optional<std::optional<T>>>();
    return [fetch = std::move(fetch), cached]() -> QCoro::Task<std::optional<T>> {
        if (!cached->has_value() && fetch) {
            QCoro::Task<std::optional<T>> fetching = fetch();
            std::optional<T> value = co_await fetching;
            *cached = value;
        }
        // With an empty fetch function nothing is ever cached, and each caller gets an empty
        // optional.
        co_return cached->has_value() ? std::optional<T>(**cached) : std::optional<T>();
    };
}

} // namespace

CreatingPageServices creatingPageServices(di::Container& container)
{
    // The callbacks below keep this plain pointer, so the container must outlive the services and
    // the page that holds them.
    di::Container* c = &container;
    CreatingPageServices services;
    auto editor = std::make_shared<di::Subscription<CreatingNotifier>>(container.watch(creatingProvider));
    // An aliasing shared_ptr: it points at the notifier but owns the subscription. The provider
    // thus stays watched until the last copy of services.editor is gone, including copies captured
    // in signal handlers.
    services.editor = std::shared_ptr<CreatingNotifier>(editor, editor->get().get());
    services.port = container.read(surveyPdfPortProvider);
    services.logo = [c]() -> QCoro::Task<std::optional<QByteArray>> {
        try {
            // The repository is read when the logo is asked for, and inside the try, so an
            // exception from the container ends as "no logo" just like a failed download.
            const auto users = c->read(userRepositoryProvider);
            QCoro::Task<Result<QByteArray>> fetching = users->fetchLogo();
            Result<QByteArray> result = co_await fetching;
            if (result)
                co_return std::optional<QByteArray>(*result);
        } catch (...) {
        }
        co_return std::nullopt;
    };
    services.organisationName = [c]() -> QCoro::Task<std::optional<QString>> {
        try {
            const auto users = c->read(userRepositoryProvider);
            QCoro::Task<Result<QString>> fetching = users->fetchHospitalName();
            Result<QString> result = co_await fetching;
            // fetchHospitalName reports a missing name as an empty text; here that becomes no name
            // at all.
            if (result && !result->isEmpty())
                co_return std::optional<QString>(*result);
        } catch (...) {
        }
        co_return std::nullopt;
    };
    services.watchAutosave = [c]() -> std::shared_ptr<void> {
        // shared_ptr<void> hides the type but still destroys the Subscription correctly, so
        // dropping the returned value ends the watch.
        return std::make_shared<di::Subscription<DraftAutosave>>(c->watch(draftAutosaveProvider));
    };
    services.warn = [c](const QString& message) { c->read(notices::appNoticesProvider)->showWarning(message); };
    services.openGenerate = [](QWidget* from, TemplateDraftPtr draft) {
        // The draft travels as a std::any holding a TemplateDraftPtr; the receiver must cast to
        // exactly that type. A widget outside a router does nothing.
        if (auto* router = router::Router::of(from))
            router->pushNamed(QStringLiteral("creatorSteps"), {}, {}, std::any(draft));
    };
    services.back = [](QWidget* from) {
        auto* router = router::Router::of(from);
        if (router == nullptr)
            return;
        if (router->canPop())
            router->pop();
        else
            router->goNamed(QStringLiteral("search"));
    };
    return services;
}

std::optional<QString> draftSaveStatusText(const CreationPanelState& state, const QDateTime& now)
{
    // A failure takes precedence over an earlier successful save, whose time would otherwise
    // suggest that the latest changes are stored.
    if (state.draftSaveFailed)
        return QStringLiteral("Autozapis nie powiódł się");
    if (!state.lastSavedAt)
        return std::nullopt;
    const QDateTime saved = state.lastSavedAt->dateTime;
    // Saved at 10:00:00, the text is "przed chwilą" up to 10:00:59 and "Ostatni zapis: 10:00" from
    // 10:01:00 on. If the clock was set back, the difference is negative and also counts as just
    // now.
    const qint64 seconds = saved.secsTo(now);
    if (seconds >= 60)
        return QStringLiteral("Ostatni zapis: ") + saved.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("Ostatni zapis: przed chwilą");
}

std::function<QDateTime()> DraftSaveStatusLabel::clock = [] { return QDateTime::currentDateTime(); };

DraftSaveStatusLabel::DraftSaveStatusLabel(std::shared_ptr<CreatingNotifier> editor,
                                           std::function<std::shared_ptr<void>()> watchAutosave, QWidget* parent)
    : QWidget(parent)
    , m_editor(std::move(editor))
    , m_watchAutosave(std::move(watchAutosave))
{
    setObjectName(QStringLiteral("draftSaveStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_check = new icons::IconView(QStringLiteral("check_circle"), 16, QColor(0xFF18794E), this);
    row->addWidget(m_check);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setProperty("textStyle", QStringLiteral("bodySmall"));
    row->addWidget(m_text);
    // Only created here; showEvent starts it and hideEvent stops it, so a hidden label does no
    // periodic work.
    m_timer = new QTimer(this);
    m_timer->setInterval(30000);
    connect(m_timer, &QTimer::timeout, this, &DraftSaveStatusLabel::refresh);
    connect(m_editor.get(), &CreatingNotifier::changed, this, &DraftSaveStatusLabel::refresh);
    refresh();
}

QString DraftSaveStatusLabel::text() const
{
    // isHidden() looks at the label's own flag, which refresh() sets. isVisible() would also be
    // false while the page around it is not shown, and the text would seem empty.
    return m_text->isHidden() ? QString() : m_text->text();
}

// Runs on each editor change and on each timer tick. The tick is needed because the wording
// changes with time even when the state does not.
void DraftSaveStatusLabel::refresh()
{
    const CreationPanelState& state = m_editor->state();
    const auto text = draftSaveStatusText(state, clock());
    m_text->setText(text.value_or(QString()));
    m_text->setVisible(text.has_value());
    m_text->setStyleSheet(state.draftSaveFailed ? QStringLiteral("color: %1;").arg(colors().error.name())
                                                : QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    m_check->setVisible(text.has_value() && !state.draftSaveFailed);
}

void DraftSaveStatusLabel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The check keeps a repeated show event from taking out a second watch while one is held.
    if (!m_autosave && m_watchAutosave)
        m_autosave = m_watchAutosave();
    m_timer->start();
    // The timer stood still while the label was hidden, so the text may be out of date by now.
    refresh();
}

void DraftSaveStatusLabel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Covered (the generate page) or gone: no automatic save may run underneath.
    m_autosave.reset();
    m_timer->stop();
}

// A cheap test without side effects, for the footer text only; generate() relies on
// triggerValidation() instead. The title is measured after trimming: " ab " counts as 2 characters
// and is not ready. The isEmpty() test is needed because with no questions 0 ready out of 0 would
// pass.
bool formLooksReady(const CreationPanelState& state)
{
    return state.surveyType != templates::SurveyType::linkedPages && state.title.trimmed().size() >= 3
           && !state.questions.isEmpty() && state.readyQuestionsCount() == state.questions.size();
}

CreatingPage::CreatingPage(CreatingPageServices services, std::optional<SavedDraft> draft, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("creatingPage"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    // Taken from m_services, because the parameter was moved from in the initialiser list.
    const auto& editor = m_services.editor;
    // The request is seeded from the editor's state and must exist before the preview notifier,
    // which is built on it.
    m_request = std::make_shared<PreviewRequest>(PreviewInputs::fromState(editor->state()));
    // Wrapped in once(), so later renderings reuse the first logo answer and need no new download.
    m_preview = std::make_shared<CreatorPreviewNotifier>(m_request, m_services.port, once(m_services.logo));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 14, 24, 12);
    column->setSpacing(10);
    auto* backLink = new QPushButton(QStringLiteral("Wróć do ankiet"), this);
    backLink->setObjectName(QStringLiteral("backLink"));
    backLink->setProperty("variant", QStringLiteral("text"));
    backLink->setIcon(icons::icon(QStringLiteral("arrow_back"), colors().primary));
    connect(backLink, &QPushButton::clicked, this, [this] {
        if (m_services.back)
            m_services.back(this);
    });
    column->addWidget(backLink, 0, Qt::AlignLeft);

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_panel = new TemplateCreationPanel(editor, scroll);
    auto* panelHost = new QWidget(scroll);
    panelHost->setProperty("page", true);
    auto* panelLayout = new QVBoxLayout(panelHost);
    panelLayout->setContentsMargins(0, 0, 8, 8);
    panelLayout->addWidget(m_panel);
    scroll->setWidget(panelHost);
    // Stretch 3 against 2: with 1000 pixels left after the spacing, about 600 go to the form and
    // 400 to the preview, as far as minimum sizes allow.
    body->addWidget(scroll, 3);
    m_previewColumn = new CreatorLivePreview(editor, m_request, m_preview, this);
    body->addWidget(m_previewColumn, 2);
    column->addLayout(body, 1);

    auto* footer = new QFrame(this);
    footer->setProperty("card", true);
    auto* foot = new QHBoxLayout(footer);
    foot->setContentsMargins(16, 10, 16, 10);
    foot->setSpacing(14);
    m_save = new QPushButton(QStringLiteral("Zapisz szkic"), footer);
    m_save->setObjectName(QStringLiteral("saveDraft"));
    m_save->setProperty("variant", QStringLiteral("outlined"));
    m_save->setIcon(icons::icon(QStringLiteral("save"), colors().primary));
    // The lambda captures a copy of the shared pointer, not the local reference, which is gone by
    // the time of the click.
    connect(m_save, &QPushButton::clicked, this, [editor] { (void)editor->saveDraft(); });
    foot->addWidget(m_save);
    m_status = new DraftSaveStatusLabel(editor, m_services.watchAutosave, footer);
    foot->addWidget(m_status);
    m_statusText = new QLabel(footer);
    m_statusText->setObjectName(QStringLiteral("footerStatus"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusText->setMinimumWidth(40);
    foot->addWidget(m_statusText, 1);
    m_generate = new QPushButton(QStringLiteral("Generuj ankietę"), footer);
    m_generate->setObjectName(QStringLiteral("generate"));
    m_generate->setProperty("variant", QStringLiteral("filled"));
    m_generate->setIcon(icons::icon(QStringLiteral("picture_as_pdf"), colors().onPrimary));
    connect(m_generate, &QPushButton::clicked, this, &CreatingPage::generate);
    foot->addWidget(m_generate);
    column->addWidget(footer);

    connect(editor.get(), &CreatingNotifier::changed, this, &CreatingPage::syncFooter);
    // Must come after the status label and the generate button exist, since syncFooter() writes to
    // both. It sets the initial text before any change signal arrives.
    syncFooter();

    if (m_services.organisationName) {
        // The page may be destroyed while the requests run. The QPointer turns null then, and the
        // result is dropped.
        QPointer<CreatingPage> self(this);
        auto name = m_services.organisationName;
        auto logo = once(m_services.logo);
        // The lambda captures nothing on purpose: the closure is a temporary and dies at the end
        // of this statement, while parameters are copied into the coroutine frame and survive the
        // suspensions.
        [](QPointer<CreatingPage> page, decltype(name) fetchName, decltype(logo) fetchLogo) -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> naming = fetchName();
            const std::optional<QString> organisation = co_await naming;
            std::optional<QByteArray> image;
            if (fetchLogo) {
                QCoro::Task<std::optional<QByteArray>> loading = fetchLogo();
                image = co_await loading;
            }
            // The identity is set once, after both answers are in; either part may be empty.
            if (page)
                page->m_panel->setIdentity(IdentityInfo{image, organisation});
        }(self, name, logo);
    }
}

CreatingPage::~CreatingPage() = default;

void CreatingPage::routePopped()
{
    // Keep the work.
    if (m_services.editor)
        (void)m_services.editor->saveDraft();
}

void CreatingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_restored || !m_draft)
        return;
    // Set before the timer fires, so a second show event in between does not schedule a second
    // restore that would overwrite the user's edits.
    m_restored = true;
    QPointer<CreatingPage> self(this);
    // Puts the restore off until control is back in the event loop, so the show event is finished
    // before the editor sends out its changes.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->isVisible())
            return;
        self->m_services.editor->restoreDraft(*self->m_draft);
        // Has to follow restoreDraft(): the request takes its inputs from the state it is given,
        // and would otherwise preview the form without the draft.
        self->m_request->refresh(self->m_services.editor->state());
    });
}

QString CreatingPage::statusText() const
{
    return m_statusText->text();
}

void CreatingPage::syncFooter()
{
    const CreationPanelState& state = m_services.editor->state();
    const bool linked = state.surveyType == templates::SurveyType::linkedPages;
    m_statusText->setText(linked                  ? kTypeBUnavailable
                          : formLooksReady(state) ? QStringLiteral("Dokument jest gotowy do wygenerowania")
                                                  : QStringLiteral("Uzupełnij brakujące pola przed generowaniem"));
    // Only the linked type disables the button. An incomplete form leaves it enabled, so that a
    // click reaches triggerValidation() and the user is told what is wrong.
    m_generate->setEnabled(!linked);
}

void CreatingPage::generate()
{
    const auto& editor = m_services.editor;
    // Tested here as well, so the rule does not depend on the button's state alone.
    if (editor->state().surveyType == templates::SurveyType::linkedPages) {
        if (m_services.warn)
            m_services.warn(kTypeBUnavailable);
        return;
    }
    if (!editor->triggerValidation()) {
        if (m_services.warn)
            m_services.warn(QStringLiteral("Formularz zawiera błędy. Sprawdź pola oznaczone na czerwono."));
        return;
    }
    if (m_services.openGenerate)
        m_services.openGenerate(this, TemplateDraft::fromState(editor->state()));
}

} // namespace veskar::creator
