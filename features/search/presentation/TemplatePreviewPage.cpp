/*
 * Shows one template's PDF under a header, with a body that switches between an error text, a
 * spinner and the viewer, and a page bar below. The first show event or a change of uid starts
 * loadPdf(), which awaits the bytes and drops them if the page is gone or a newer load has begun.
 * Otherwise the load ends in finish(), directly on a failed fetch or through openBytes(), and
 * loadFinished() follows. updateView() derives what is visible from the error, the loading flag,
 * the document and the page numbers, so it must run after these change. The view, the document and
 * the buffer are released in that order.
 */
#include "features/search/presentation/TemplatePreviewPage.h"

#include "features/search/SearchWiring.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <plenko/MarkupText.h>

#include <veskar/di/Container.h>
#include <veskar/router/Router.h>

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace veskar::search {

namespace {

// The text is appended to the message in openBytes(). Unknown leaves the switch and shares the
// final return with values outside the listed ones.
QString pdfErrorText(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return QStringLiteral("no error");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QStringLiteral("data not yet available");
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("file not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("invalid file format");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("incorrect password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("unsupported security scheme");
    case QPdfDocument::Error::Unknown:
        break;
    }
    return QStringLiteral("unknown error");
}

using theme::plainLabel;

} // namespace

// The lambda keeps a bare pointer to the container, so the container must outlive these services.
// The repository is looked up at each fetch, not when the services are built.
TemplatePreviewServices templatePreviewServices(di::Container& container)
{
    TemplatePreviewServices services;
    di::Container* c = &container;
    services.getFile = [c](QString uid) -> QCoro::Task<Result<QByteArray>> {
        // Both locals live in the coroutine frame, so they last until the await has ended. The
        // captured pointer is used only before that suspension.
        const auto repository = c->read(templateRepositoryProvider);
        QCoro::Task<Result<QByteArray>> fetching = repository->getFile(std::move(uid));
        co_return co_await fetching;
    };
    // Without a router, or with nothing below this page to return to, the click has no effect.
    services.pop = [](QWidget* from) {
        if (auto* router = router::Router::of(from); router != nullptr && router->canPop())
            router->pop();
    };
    return services;
}

// Builds the widgets but loads nothing; fetching waits for showEvent() or setTemplateUid(). The
// callbacks may be empty, which is why each use tests them first: calling an empty std::function
// throws.
TemplatePreviewPage::TemplatePreviewPage(QString templateUid, QString title, TemplatePreviewServices services,
                                         QWidget* parent)
    : QWidget(parent)
    , m_templateUid(std::move(templateUid))
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("templatePreviewPage"));
    setProperty("page", true);
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    const auto& colors = theme::StudioAppTheme::colors();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* back = new QPushButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setProperty("variant", QStringLiteral("text"));
    back->setIcon(icons::icon(QStringLiteral("arrow_back"), colors.onSurface));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Wróć"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (m_services.pop)
            m_services.pop(this);
    });
    header->addWidget(back);
    header->addWidget(new icons::IconView(QStringLiteral("description"), 26, colors.primary, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleView = new plenko::MarkupText(title, this);
    titleView->setObjectName(QStringLiteral("previewTitle"));
    titleView->setFont(theme::StudioAppTheme::build().font(theme::TextRole::titleLarge));
    titleView->setMaxLines(1);
    titleView->setOverflow(plenko::MarkupText::Overflow::ellipsis);
    titles->addWidget(titleView);
    auto* subtitle = plainLabel(QStringLiteral("Podgląd szablonu"), "bodySmall", this);
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto* bodyHost = new QWidget(this);
    // The first widget added to a stacked layout becomes current, here the error view;
    // updateView() at the end of the constructor switches to the spinner.
    m_body = new QStackedLayout(bodyHost);
    m_errorView = new QWidget(bodyHost);
    auto* errorColumn = new QVBoxLayout(m_errorView);
    errorColumn->addStretch(1);
    errorColumn->addWidget(new icons::IconView(QStringLiteral("error_outline"), 48, colors.error, m_errorView), 0,
                           Qt::AlignHCenter);
    auto* errorTitle = plainLabel(QStringLiteral("Nie można załadować szablonu"), "titleMedium", m_errorView);
    errorTitle->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorTitle);
    m_errorLabel = plainLabel(QString(), "bodyMedium", m_errorView);
    m_errorLabel->setObjectName(QStringLiteral("previewError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    errorColumn->addWidget(m_errorLabel);
    auto* errorBack = new QPushButton(QStringLiteral("Wróć"), m_errorView);
    errorBack->setObjectName(QStringLiteral("errorBack"));
    errorBack->setProperty("variant", QStringLiteral("filled"));
    connect(errorBack, &QPushButton::clicked, this, [this] {
        if (m_services.pop)
            m_services.pop(this);
    });
    errorColumn->addWidget(errorBack, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    m_body->addWidget(m_errorView);
    m_spinner = new QWidget(bodyHost);
    m_spinner->setObjectName(QStringLiteral("loadingSpinner"));
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addWidget(new theme::Spinner(40, m_spinner), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinner);
    m_view = new QPdfView(bodyHost);
    m_view->setObjectName(QStringLiteral("pdfView"));
    // Qt 6.4's viewer has no swipe paging: one page at a time, turned by the page bar.
    m_view->setPageMode(QPdfView::PageMode::SinglePage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitInView);
    m_view->setFrameShape(QFrame::NoFrame);
    QPalette around = m_view->palette();
    around.setColor(QPalette::Dark, colors.surfaceContainer); // the viewer paints around pages in this role
    m_view->setPalette(around);
    // The navigator counts pages from 0 and the page from 1, so index 2 becomes page 3. The
    // counter and the buttons follow this signal, whatever moved the viewer.
    connect(m_view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this](int page) {
        m_currentPage = page + 1;
        updateView();
    });
    m_body->addWidget(m_view);
    column->addWidget(bodyHost, 1);

    m_pageBar = new QWidget(this);
    m_pageBar->setObjectName(QStringLiteral("pageBar"));
    auto* bar = new QHBoxLayout(m_pageBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    m_previous = new QPushButton(QStringLiteral("Poprzednia strona"), m_pageBar);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    m_previous->setProperty("variant", QStringLiteral("text"));
    m_previous->setIcon(icons::icon(QStringLiteral("chevron_left"), colors.primary));
    connect(m_previous, &QPushButton::clicked, this, [this] { turnPage(-1); });
    bar->addWidget(m_previous);
    m_pageText = plainLabel(QString(), "labelLarge", m_pageBar);
    m_pageText->setObjectName(QStringLiteral("pageText"));
    bar->addWidget(m_pageText);
    m_next = new QPushButton(QStringLiteral("Następna strona"), m_pageBar);
    m_next->setObjectName(QStringLiteral("nextPage"));
    m_next->setProperty("variant", QStringLiteral("text"));
    m_next->setIcon(icons::icon(QStringLiteral("chevron_right"), colors.primary));
    // Right-to-left layout puts the chevron after the text, on the side the page turns to.
    m_next->setLayoutDirection(Qt::RightToLeft);
    connect(m_next, &QPushButton::clicked, this, [this] { turnPage(1); });
    bar->addWidget(m_next);
    bar->addStretch(1);
    column->addWidget(m_pageBar);
    updateView();
}

// The document is a child of this widget and the buffer is a member. Members are destroyed before
// the QWidget base deletes its children, so without the explicit delete the document would outlive
// its buffer.
TemplatePreviewPage::~TemplatePreviewPage()
{
    // The view and the document read from the buffer: they go first.
    m_view->setDocument(nullptr);
    delete m_document;
    m_document = nullptr;
}

// Only the first show starts a load. Showing the page again keeps what it has, and a load already
// started by setTemplateUid() is not repeated.
void TemplatePreviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    loadPdf(QPointer<TemplatePreviewPage>(this), ++m_generation, m_templateUid, m_services.getFile);
}

// Once a load has started, the same uid is ignored, even if that load failed. Another uid starts
// at once, shown or not, and puts the state back to the spinner on page 1 of 0.
void TemplatePreviewPage::setTemplateUid(const QString& templateUid)
{
    if (templateUid == m_templateUid && m_started)
        return;
    m_templateUid = templateUid;
    releaseDocument();
    // The error must go before updateView(), because an error text takes precedence over the
    // loading flag.
    m_error.clear();
    m_loading = true;
    m_currentPage = 1;
    m_pageCount = 0;
    updateView();
    m_started = true;
    loadPdf(QPointer<TemplatePreviewPage>(this), ++m_generation, m_templateUid, m_services.getFile);
}

// Static, with its arguments by value, because the page may be deleted while the fetch is pending:
// the frame then still holds the callback and the uid, and the QPointer turns null.
QCoro::Task<> TemplatePreviewPage::loadPdf(QPointer<TemplatePreviewPage> self, quint64 generation, QString templateUid,
                                           std::function<QCoro::Task<Result<QByteArray>>(QString)> getFile)
{
    // This error stands when no getFile was supplied, so the page shows its message instead of
    // spinning on.
    Result<QByteArray> result = Err(AppErrorPtr(std::make_shared<UnexpectedError>()));
    if (getFile) {
        QCoro::Task<Result<QByteArray>> fetching = getFile(templateUid);
        result = co_await fetching;
    }
    // The null test comes first, as the generation is read through the pointer. If loads 1 and 2
    // overlap, m_generation is 2 and the result of load 1 is dropped without loadFinished().
    if (!self || generation != self->m_generation)
        co_return;
    if (result.isErr()) {
        self->finish(result.error()->displayMessage());
        co_return;
    }
    self->openBytes(result.value());
}

// Detaches the reader before what it reads: view, document, buffer. It also works with nothing
// loaded. The page numbers stay as they are and are the caller's to reset.
void TemplatePreviewPage::releaseDocument()
{
    m_view->setDocument(nullptr);
    delete m_document;
    m_document = nullptr;
    m_buffer.reset();
}

void TemplatePreviewPage::openBytes(const QByteArray& bytes)
{
    releaseDocument();
    m_buffer = std::make_unique<QBuffer>();
    // The buffer holds its own implicitly shared copy, so the bytes need not outlive this call.
    m_buffer->setData(bytes);
    m_buffer->open(QIODevice::ReadOnly);
    m_document = new QPdfDocument(this);
    m_document->load(m_buffer.get());
    if (m_document->status() == QPdfDocument::Status::Error) {
        // The reason is read now because releaseDocument() deletes the document that holds it.
        const QString reason = pdfErrorText(m_document->error());
        releaseDocument();
        finish(QStringLiteral("Nie udało się załadować PDF: ") + reason);
        return;
    }
    m_pageCount = m_document->pageCount();
    m_view->setDocument(m_document);
    // Set directly, so the counter starts at 1 without relying on a signal from the navigator.
    m_currentPage = 1;
    finish(QString());
}

// Common end of a load that was not dropped; an empty text means success. The signal goes last, so
// its receivers read the final state.
void TemplatePreviewPage::finish(const QString& error)
{
    m_error = error;
    m_loading = false;
    updateView();
    emit loadFinished();
}

bool TemplatePreviewPage::pageBarShown() const
{
    return m_document != nullptr && m_error.isEmpty() && !m_loading;
}

// Reads "3 / 12" on the third of twelve pages. Before a document is open it is "1 / 0", which
// stays unseen because the bar is hidden.
QString TemplatePreviewPage::pageBarText() const
{
    return QString::number(m_currentPage) + QStringLiteral(" / ") + QString::number(m_pageCount);
}

// An error wins over loading, and loading over the viewer. With page 1 of 0 both buttons are
// disabled; on page 12 of 12 only the previous one is enabled.
void TemplatePreviewPage::updateView()
{
    if (!m_error.isEmpty()) {
        m_errorLabel->setText(m_error);
        m_body->setCurrentWidget(m_errorView);
    } else if (m_loading || m_document == nullptr) {
        m_body->setCurrentWidget(m_spinner);
    } else {
        m_body->setCurrentWidget(m_view);
    }
    m_pageBar->setVisible(pageBarShown());
    m_pageText->setText(pageBarText());
    m_previous->setEnabled(m_currentPage > 1);
    m_next->setEnabled(m_currentPage < m_pageCount);
}

// On page 3 a delta of 1 gives 3 - 1 + 1 = 3, the zero-based index of page 4. With 12 pages,
// indexes 0 to 11 are accepted. m_currentPage is left to the navigator's signal.
void TemplatePreviewPage::turnPage(int delta)
{
    if (m_document == nullptr)
        return;
    const int target = m_currentPage - 1 + delta;
    if (target < 0 || target >= m_pageCount)
        return;
    m_view->pageNavigator()->jump(target, QPointF(), m_view->pageNavigator()->currentZoom());
}

} // namespace veskar::search
