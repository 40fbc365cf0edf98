/*
 * Shows the catalogue page and keeps it in step with three inputs: the shared template list, the
 * status filter and the search text. A change in any of them leads to `rebuild`, which chooses a
 * view; when the content has to change, `buildContent` makes the new widget and it replaces the
 * old one in the content slot. List, filter and navigation reach the page through
 * `SearchingFormServices`, which `searchingFormServices` fills from the container and the router.
 */
#include "features/search/presentation/SearchingForm.h"

#include "core/AppError.h"
#include "features/search/SearchWiring.h"
#include "features/search/presentation/CatalogueWidgets.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/templates/TemplatesWiring.h"
#include "shared/theme/AppTheme.h"

#include <veskar/di/Container.h>
#include <veskar/router/Router.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veskar::search {

namespace {

/// The shared list through the container; follows the provider when it is invalidated and rebuilt.
class ContainerTemplateListSource : public TemplateListSource
{
public:
    explicit ContainerTemplateListSource(di::Container& container)
        : m_container(container)
    {
        subscribe();
    }

    di::AsyncValue<QList<TemplateBaseInfo>> state() const override
    {
        return m_list ? m_list->state() : di::AsyncValue<QList<TemplateBaseInfo>>::loading();
    }

    // Works by invalidating the provider; the watch callback set in `subscribe` then picks up the
    // rebuilt list.
    void reload() override { m_container.invalidate(templates::templateListProvider); }

private:
    // Runs at construction and again from the watch callback. The old list is disconnected first,
    // so a late signal from it is not forwarded; the new list is stored and connected before the
    // callback emits `changed`, so listeners already read the new state.
    void subscribe()
    {
        if (m_list)
            disconnect(m_list.get(), nullptr, this, nullptr);
        m_subscription = m_container.watch(templates::templateListProvider, this, [this] {
            subscribe();
            emit changed();
        });
        m_list = m_subscription.get();
        connect(m_list.get(), &templates::TemplateList::changed, this, &TemplateListSource::changed);
    }

    // Held by reference, so the container must outlive this source.
    di::Container& m_container;
    di::Subscription<templates::TemplateList> m_subscription;
    std::shared_ptr<templates::TemplateList> m_list;
};

// Rethrows the stored exception to learn its type: an `AppError` supplies its own text, while any
// other type or a null pointer falls through to the general message.
QString errorMessage(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.displayMessage();
    } catch (...) {
    }
    return QStringLiteral("Sprawdź połączenie i spróbuj ponownie. Twoje dane nie zostały zmienione.");
}

} // namespace

SearchingFormServices searchingFormServices(di::Container& container)
{
    SearchingFormServices services;
    services.templates = std::make_shared<ContainerTemplateListSource>(container);
    // The subscription goes on the heap so that the aliasing `shared_ptr` below can own it: that
    // pointer yields the notifier, but its reference count keeps the subscription alive for as
    // long as a copy of it exists.
    auto searching = std::make_shared<di::Subscription<SearchingNotifier>>(container.watch(searchingProvider));
    services.searching = std::shared_ptr<SearchingNotifier>(searching, searching->get().get());
    services.openTemplate = [](QWidget* from, const QString& uid, const QString& title) {
        if (auto* router = router::Router::of(from))
            router->pushNamed(QStringLiteral("templatePreview"), {{QStringLiteral("templateUid"), uid}},
                              {{QStringLiteral("title"), title}});
    };
    services.createForm = [](QWidget* from) {
        if (auto* router = router::Router::of(from))
            router->pushNamed(QStringLiteral("createForm"));
    };
    return services;
}

// Builds the fixed parts, then connects the inputs, and calls `rebuild` last because that needs
// the filter and the content slot to exist.
SearchingForm::SearchingForm(SearchingFormServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("searchingForm"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground);
    const auto& colors = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 20);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new QLabel(QStringLiteral("Ankiety"), this);
    m_title->setObjectName(QStringLiteral("catalogueTitle"));
    m_title->setTextFormat(Qt::PlainText);
    titles->addWidget(m_title);
    auto* subtitle =
        new QLabel(QStringLiteral("Wybierz wzór ankiety, aby zobaczyć dokument lub rozpocząć pracę."), this);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setProperty("textStyle", QStringLiteral("bodyLarge"));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* create = new QPushButton(QStringLiteral("Utwórz ankietę"), this);
    create->setObjectName(QStringLiteral("createSurvey"));
    create->setProperty("variant", QStringLiteral("outlined"));
    create->setIcon(icons::icon(QStringLiteral("add"), colors.primary));
    connect(create, &QPushButton::clicked, this, [this] {
        if (m_services.createForm)
            m_services.createForm(this);
    });
    header->addWidget(create, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Szukaj po nazwie lub identyfikatorze"));
    m_search->addAction(icons::icon(QStringLiteral("search"), colors.onSurfaceVariant), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(40);
    toolbar->addWidget(m_search, 1);
    m_clear = new QPushButton(QStringLiteral("Wyczyść"), this);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setProperty("variant", QStringLiteral("text"));
    m_clear->hide();
    connect(m_clear, &QPushButton::clicked, m_search, &QLineEdit::clear);
    toolbar->addWidget(m_clear);
    m_filter = new StatusFilterSegmented(this);
    toolbar->addWidget(m_filter);
    column->addLayout(toolbar);

    // Both the callback and the widget it returns may be null; the page then has no drafts
    // section.
    if (m_services.draftsSection) {
        if (QWidget* drafts = m_services.draftsSection(this))
            column->addWidget(drafts);
    }

    m_contentSlot = new QVBoxLayout;
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentSlot, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Trimmed before use, so blanks alone neither filter the list nor bring up the clear
        // button.
        m_query = text.trimmed();
        m_clear->setVisible(!m_query.isEmpty());
        rebuild();
    });
    connect(m_filter, &StatusFilterSegmented::showInactiveRequested, this, [this](bool asked) {
        // The notifier is toggled only when the requested value differs; without the check,
        // clicking the selected segment again would flip the filter the other way.
        if (m_services.searching && m_services.searching->state().showInactive != asked)
            m_services.searching->toggleShowInactive();
    });
    if (m_services.searching)
        connect(m_services.searching.get(), &SearchingNotifier::changed, this, &SearchingForm::rebuild);
    if (m_services.templates)
        connect(m_services.templates.get(), &TemplateListSource::changed, this, &SearchingForm::rebuild);
    rebuild();
}

SearchingForm::~SearchingForm() = default;

QStringList SearchingForm::listedUids() const
{
    QStringList uids;
    if (m_view == ListView::list) {
        for (const auto& t : m_listed)
            uids << t.templateUid;
    }
    return uids;
}

void SearchingForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

// Before the page sits in its window, `window()` can give another width, so the title is fitted
// here as well as on resize.
void SearchingForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitTitle();
}

void SearchingForm::fitTitle()
{
    // The window's width, not the page's: the side navigation takes its share of a 1280 px window.
    QFont font = m_title->font();
    // The limit is inclusive: a window 1100 pixels wide gets the 36-pixel title, one of 1099 gets
    // 30.
    font.setPixelSize(window()->width() >= 1100 ? 36 : 30);
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
}

// Works out the view from the current inputs and swaps the content only when needed. An error
// takes precedence over loading, and the list is filtered and sorted only once loading is over.
void SearchingForm::rebuild()
{
    const auto listState =
        m_services.templates ? m_services.templates->state() : di::AsyncValue<QList<TemplateBaseInfo>>::loading();
    const SearchingState filter = m_services.searching ? m_services.searching->state() : SearchingState{};
    const QList<TemplateBaseInfo> all = listState.value() ? *listState.value() : QList<TemplateBaseInfo>{};
    // Done before the early return below, so the counts and the selected segment stay current even
    // when the content is kept.
    m_filter->setState(filter.showInactive, statusCounts(all));

    ListView view = ListView::loading;
    QList<TemplateBaseInfo> listed;
    if (listState.hasError()) {
        view = ListView::error;
    } else if (!listState.isLoading()) {
        listed = sortedForms(filteredForms(all, filter, m_query));
        view = !listed.isEmpty() ? ListView::list : !m_query.isEmpty() ? ListView::noResults : ListView::empty;
    }
    // A panel fades in when first shown: keep it while the same state (and text) stays.
    if (m_content != nullptr && view == m_view && listed == m_listed && view != ListView::noResults
        && view != ListView::error)
        return;
    // `noResults` and `error` always get this far, because their text depends on the query or the
    // failure, which the comparison above does not cover: going from "ab" to "abc" can leave both
    // the view and the empty list equal.
    m_view = view;
    m_listed = listed;
    if (m_content != nullptr) {
        // Hidden at once but deleted later from the event loop, since `rebuild` can be running
        // inside a click on a button of this very panel, such as the one that clears the search.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = buildContent();
    m_contentSlot->addWidget(m_content);
}

// Makes the widget for `m_view`, so `rebuild` has to set `m_view` and `m_listed` first.
QWidget* SearchingForm::buildContent()
{
    using Style = ListStatePanel::ActionStyle;
    switch (m_view) {
    case ListView::loading:
        return new LoadingState(this);
    case ListView::error: {
        // Used without a null check because `rebuild` treats a missing template source as loading,
        // so this view implies that one exists.
        const auto failure = m_services.templates->state().error();
        return new ListStatePanel(QStringLiteral("error_outline"), QStringLiteral("Nie udało się pobrać ankiet"),
                                  errorMessage(failure), QStringLiteral("Spróbuj ponownie"), Style::filled, true,
                                  [this] { m_services.templates->reload(); });
    }
    case ListView::noResults:
        return new ListStatePanel(QStringLiteral("search"), QStringLiteral("Nie znaleziono ankiet"),
                                  QStringLiteral("Brak wyników dla hasła „") + m_query
                                      + QStringLiteral("”. Zmień wpisane słowa lub wyczyść wyszukiwanie."),
                                  QStringLiteral("Wyczyść wyszukiwanie"), Style::outlined, false,
                                  [this] { m_search->clear(); });
    case ListView::empty:
        return new ListStatePanel(
            QStringLiteral("folder_open"), QStringLiteral("Nie ma jeszcze żadnych ankiet"),
            QStringLiteral("Przygotuj pierwszy wzór ankiety, aby rozpocząć pracę."), QStringLiteral("Utwórz ankietę"),
            Style::filled, false,
            [this] {
                if (m_services.createForm)
                    m_services.createForm(this);
            },
            true);
    case ListView::list:
        break;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("surveyList"));
    // Makes the body follow the viewport's width, so cards shrink with the page; with the
    // horizontal bar off, anything wider would be cut.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setProperty("page", true);
    auto* cards = new QVBoxLayout(body);
    cards->setContentsMargins(0, 2, 0, 8);
    cards->setSpacing(12);
    for (const auto& info : m_listed) {
        auto* card = new SurveyCard(info, body);
        connect(card, &SurveyCard::openRequested, this, [this](const QString& uid, const QString& title) {
            if (m_services.openTemplate)
                m_services.openTemplate(this, uid, title);
        });
        cards->addWidget(card);
    }
    // Takes the spare height, so a short list stays at the top and its cards are not stretched.
    cards->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

} // namespace veskar::search
