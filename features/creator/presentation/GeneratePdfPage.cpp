/*
 * Shows one publishing run as a page with a single card that swaps between stage progress, success
 * and failure. The factory function ties the run's notifier to a container subscription and adds
 * the navigation callbacks, and the page works only through that bundle. The constructor builds
 * all three card views up front, then a single method reads the notifier's state and updates the
 * headline, the rows and the visible view. That method runs once at the end of construction and
 * again on every change signal. Button clicks go the other way, to the callbacks or to the
 * notifier's retry, and don't touch the card themselves.
 */
#include "features/creator/presentation/GeneratePdfPage.h"

#include "features/creator/CreatorWiring.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <plenko/MarkupText.h>

#include <veskar/di/Container.h>
#include <veskar/router/Router.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace veskar::creator {

namespace {

const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

using theme::plainLabel;

// Indexed by the zero-based stage number, so the order must match what stageIndex() returns. The
// row loop in the constructor and the percentage in sync() both use a literal 5, which has to
// change together with this list.
const char* const kStageTitles[] = {"Pobieranie logo organizacji", "Nadawanie identyfikatorów",
                                    "Tworzenie dokumentu PDF", "Składanie szablonu", "Zapisywanie na serwerze"};

} // namespace

GeneratePdfPageServices generatePdfPageServices(di::Container& container, const TemplateDraftPtr& draft)
{
    GeneratePdfPageServices services;
    // The subscription goes on the heap so that a shared pointer can own it after this function
    // returns.
    auto held = std::make_shared<di::Subscription<GeneratePdfNotifier>>(container.watch(generatePdfProvider(draft)));
    // Aliasing constructor: the pointer leads to the notifier, but the reference count belongs to
    // the subscription. Every copy of services.notifier therefore keeps the subscription alive,
    // and the last one to go releases it. The raw pointer is taken once, here.
    services.notifier = std::shared_ptr<GeneratePdfNotifier>(held, held->get().get());
    // The router is looked up from the calling widget at click time, so nothing about it is
    // captured here. With no router found, the click does nothing.
    services.openTemplate = [](QWidget* from, const QString& uid, const QString& title) {
        if (auto* router = router::Router::of(from))
            router->pushNamed(QStringLiteral("templatePreview"), {{QStringLiteral("templateUid"), uid}},
                              {{QStringLiteral("title"), title}});
    };
    services.goPrint = [](QWidget* from) {
        if (auto* router = router::Router::of(from))
            router->goNamed(QStringLiteral("print"));
    };
    services.goSearch = [](QWidget* from) {
        if (auto* router = router::Router::of(from))
            router->goNamed(QStringLiteral("search"));
    };
    // Pops only when the router says it can, so a page with nothing beneath it stays where it is.
    services.backToDraft = [](QWidget* from) {
        if (auto* router = router::Router::of(from); router != nullptr && router->canPop())
            router->pop();
    };
    return services;
}

GeneratePdfPage::GeneratePdfPage(GeneratePdfPageServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("generatePdfPage"));
    setProperty("page", true);
    // A QWidget subclass doesn't paint a style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    auto* host = new QWidget(this);
    host->setMaximumWidth(640);
    host->setLayout(column);
    // The host sits centred at the top and never grows beyond 640 pixels, while the stretch below
    // takes the spare height.
    outer->addWidget(host, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);

    auto* kicker = plainLabel(QStringLiteral("KREATOR ANKIETY"), "labelMedium", host);
    kicker->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(colors().primary.name()));
    column->addWidget(kicker);
    m_headline = plainLabel(QString(), "headlineSmall", host);
    m_headline->setObjectName(QStringLiteral("headline"));
    column->addWidget(m_headline);
    // The title is read once from the state, so the notifier must already be set when the page is
    // constructed. sync() doesn't refresh it.
    m_title = new plenko::MarkupText(m_services.notifier->state().content.title, host);
    m_title->setObjectName(QStringLiteral("surveyTitle"));
    m_title->setMaxLines(2);
    column->addWidget(m_title);
    column->addSpacing(8);

    auto* card = new QFrame(host);
    card->setProperty("card", true);
    // The three views share this stacked layout, which shows one at a time. sync() picks it by
    // widget pointer, so the order of adding doesn't matter.
    m_card = new QStackedLayout(card);

    m_working = new QWidget(card);
    auto* work = new QVBoxLayout(m_working);
    work->setContentsMargins(24, 20, 24, 20);
    work->setSpacing(12);
    auto* progressHead = new QHBoxLayout;
    progressHead->addWidget(plainLabel(QStringLiteral("Postęp"), "labelLarge", m_working));
    progressHead->addStretch(1);
    m_percent = plainLabel(QString(), "labelLarge", m_working);
    m_percent->setObjectName(QStringLiteral("percent"));
    progressHead->addWidget(m_percent);
    work->addLayout(progressHead);
    m_bar = new QProgressBar(m_working);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    work->addWidget(m_bar);
    // Marker, number and spinner take turns in the same leading slot. Each is given the size 22,
    // which keeps the titles aligned when sync() swaps one for another.
    for (int k = 0; k < 5; ++k) {
        StageRow row;
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        row.marker = new icons::IconView(QStringLiteral("check_circle"), 22, QColor(0xFF18794E), m_working);
        line->addWidget(row.marker);
        row.number = plainLabel(QString::number(k + 1), "labelLarge", m_working);
        row.number->setFixedWidth(22);
        row.number->setAlignment(Qt::AlignCenter);
        line->addWidget(row.number);
        row.spinner = new theme::Spinner(22, m_working);
        row.spinner->setObjectName(QStringLiteral("stageSpinner"));
        // Hidden explicitly, because a child that isn't hidden would appear together with its
        // parent.
        row.spinner->hide();
        line->addWidget(row.spinner);
        row.title = plainLabel(QString::fromUtf8(kStageTitles[k]), "bodyLarge", m_working);
        line->addWidget(row.title, 1);
        row.status = plainLabel(QString(), "labelMedium", m_working);
        line->addWidget(row.status);
        work->addLayout(line);
        m_stages.append(row);
    }
    m_card->addWidget(m_working);

    m_success = new QWidget(card);
    auto* ok = new QVBoxLayout(m_success);
    ok->setContentsMargins(24, 20, 24, 20);
    ok->setSpacing(10);
    ok->addWidget(new icons::IconView(QStringLiteral("check_circle"), 40, QColor(0xFF18794E), m_success));
    auto* done =
        plainLabel(QStringLiteral("Ankieta została przygotowana i jest gotowa do wydruku."), "bodyLarge", m_success);
    done->setWordWrap(true);
    ok->addWidget(done);
    auto* marks = plainLabel(QStringLiteral("Dodano kod QR i znaczniki ułatwiające późniejsze odczytanie odpowiedzi."),
                             "bodyMedium", m_success);
    marks->setWordWrap(true);
    ok->addWidget(marks);
    auto* actions = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("Otwórz ankietę"), m_success);
    m_open->setProperty("variant", QStringLiteral("filled"));
    m_print = new QPushButton(QStringLiteral("Przejdź do drukowania"), m_success);
    m_print->setProperty("variant", QStringLiteral("outlined"));
    m_print->setIcon(icons::icon(QStringLiteral("print"), colors().primary));
    m_list = new QPushButton(QStringLiteral("Wróć do listy ankiet"), m_success);
    m_list->setObjectName(QStringLiteral("backToList"));
    m_print->setObjectName(QStringLiteral("goToPrinting"));
    m_list->setProperty("variant", QStringLiteral("text"));
    for (auto* b : {m_open, m_print, m_list})
        actions->addWidget(b);
    actions->addStretch(1);
    ok->addLayout(actions);
    // The state is read again at the click instead of being captured, since the template's uid
    // exists only in the successful step. Without that step, a callback or a draft, the click is
    // ignored.
    connect(m_open, &QPushButton::clicked, this, [this] {
        const auto* success = std::get_if<SuccessfulUi>(&m_services.notifier->state().flowStep);
        if (success != nullptr && m_services.openTemplate && m_services.notifier->draft())
            m_services.openTemplate(this, success->templateUid, m_services.notifier->draft()->title);
    });
    // Calling an empty std::function throws, so a bundle without this callback leaves the button
    // inert.
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (m_services.goPrint)
            m_services.goPrint(this);
    });
    connect(m_list, &QPushButton::clicked, this, [this] {
        if (m_services.goSearch)
            m_services.goSearch(this);
    });
    m_card->addWidget(m_success);

    m_errorView = new QWidget(card);
    auto* bad = new QVBoxLayout(m_errorView);
    bad->setContentsMargins(24, 20, 24, 20);
    bad->setSpacing(10);
    bad->addWidget(new icons::IconView(QStringLiteral("error_outline"), 40, colors().error, m_errorView));
    m_errorText = plainLabel(QString(), "bodyLarge", m_errorView);
    m_errorText->setObjectName(QStringLiteral("errorMessage"));
    m_errorText->setWordWrap(true);
    bad->addWidget(m_errorText);
    m_errorHint = plainLabel(QString(), "bodyMedium", m_errorView);
    m_errorHint->setWordWrap(true);
    m_errorHint->setStyleSheet(QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name()));
    bad->addWidget(m_errorHint);
    auto* retryRow = new QHBoxLayout;
    m_retry = new QPushButton(QStringLiteral("Spróbuj ponownie"), m_errorView);
    m_retry->setProperty("variant", QStringLiteral("filled"));
    m_retry->setIcon(icons::icon(QStringLiteral("refresh"), colors().onPrimary));
    m_back = new QPushButton(QStringLiteral("Wróć do szkicu"), m_errorView);
    m_back->setProperty("variant", QStringLiteral("outlined"));
    retryRow->addWidget(m_retry);
    retryRow->addWidget(m_back);
    retryRow->addStretch(1);
    bad->addLayout(retryRow);
    // Only starts the retry. The card leaves the error view when the notifier emits changed and
    // sync() finds a different step.
    connect(m_retry, &QPushButton::clicked, this, [this] { m_services.notifier->retry(); });
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_services.backToDraft)
            m_services.backToDraft(this);
    });
    m_card->addWidget(m_errorView);
    column->addWidget(card);

    // Having the page as receiver lets Qt drop the connection when the page is destroyed, even if
    // the notifier lives on.
    connect(m_services.notifier.get(), &GeneratePdfNotifier::changed, this, &GeneratePdfPage::sync);
    // The signal reports later changes only, so this call fills in the labels and hides the
    // surplus markers for the state the run is already in.
    sync();
}

QString GeneratePdfPage::headline() const
{
    return m_headline->text();
}

QString GeneratePdfPage::percentText() const
{
    return m_percent->text();
}

int GeneratePdfPage::progressValue() const
{
    return m_bar->value();
}

QStringList GeneratePdfPage::stageStatuses() const
{
    QStringList statuses;
    for (const StageRow& row : m_stages)
        statuses << row.status->text();
    return statuses;
}

// Asks for visibility relative to the working view, so the answer doesn't depend on the page being
// on screen.
std::optional<int> GeneratePdfPage::spinningStage() const
{
    for (int k = 0; k < m_stages.size(); ++k) {
        if (m_stages[k].spinner->isVisibleTo(m_working))
            return k;
    }
    return std::nullopt;
}

// sync() writes this text only in its error branch, so it stays after a retry. Check view() to
// know whether it is current; the same goes for errorHint().
QString GeneratePdfPage::errorMessage() const
{
    return m_errorText->text();
}

QString GeneratePdfPage::errorHint() const
{
    return m_errorHint->text();
}

void GeneratePdfPage::sync()
{
    const GeneratePdfState& state = m_services.notifier->state();
    const auto* error = std::get_if<ErrorUi>(&state.flowStep);
    const bool success = std::holds_alternative<SuccessfulUi>(state.flowStep);
    // Error is tested first, then success; any other step counts as working.
    m_view = error != nullptr ? View::error : success ? View::success : View::working;
    m_headline->setText(success            ? QStringLiteral("Ankieta jest gotowa")
                        : error != nullptr ? QStringLiteral("Nie udało się przygotować ankiety")
                                           : QStringLiteral("Przygotowujemy ankietę"));
    if (const auto n = stageIndex(state.flowStep)) {
        // Counts finished stages only: index 0 gives 0%, index 2 gives 100 * 2 / 5 = 40%, and
        // index 4 gives 80% because the last stage is still running.
        const int percent = int(std::lround(100.0 * *n / 5));
        m_percent->setText(QString::number(percent) + QLatin1Char('%'));
        m_bar->setValue(percent);
        // With index 2, rows 0 and 1 are complete, row 2 is active, and rows 3 and 4 wait. Every
        // row is rewritten each time, so a run that starts over from an earlier stage resets the
        // later rows too.
        for (int k = 0; k < m_stages.size(); ++k) {
            StageRow& row = m_stages[k];
            const bool complete = k < *n;
            const bool active = k == *n;
            row.marker->setVisible(complete);
            row.spinner->setVisible(active);
            row.number->setVisible(!complete && !active);
            row.status->setText(complete ? QStringLiteral("Gotowe")
                                : active ? QStringLiteral("W toku")
                                         : QStringLiteral("Oczekuje"));
            row.status->setStyleSheet(QStringLiteral("color: %1;")
                                          .arg((active     ? colors().primary
                                                : complete ? QColor(0xFF18794E)
                                                           : colors().onSurfaceVariant)
                                                   .name()));
            // The empty style sheet removes the muted colour a row had while it was waiting.
            row.title->setStyleSheet(k > *n ? QStringLiteral("color: %1;").arg(colors().onSurfaceVariant.name())
                                            : QString());
        }
        m_card->setCurrentWidget(m_working);
    } else if (success) {
        m_card->setCurrentWidget(m_success);
    } else if (error != nullptr) {
        // The step may carry no error object, in which case the message is left blank.
        m_errorText->setText(error->error ? error->error->displayMessage() : QString());
        // A draft counts as saved once it has a draftUid. Only then does the hint promise that the
        // draft wasn't lost; otherwise it suggests going back to editing.
        const bool saved = m_services.notifier->draft() && m_services.notifier->draft()->draftUid.has_value();
        m_errorHint->setText(saved ? QStringLiteral("Spróbuj ponownie. Szkic ankiety nie został utracony.")
                                   : QStringLiteral("Spróbuj ponownie lub wróć do edycji ankiety."));
        m_card->setCurrentWidget(m_errorView);
    }
}

} // namespace veskar::creator
