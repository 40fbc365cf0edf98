/*
 * Shows the rendered survey PDF beside the form, with a badge for its state and a summary line
 * below. Three objects feed it: the editor holds the live form, the request holds the inputs of
 * the preview asked for, and the preview notifier holds the rendering, its result or its error. A
 * change in one of them runs update_(), which derives the whole display anew, so no widget needs
 * its own bookkeeping. The PDF is the exception: showPdf() keeps the document and its bytes and
 * reloads only when the bytes differ.
 */
#include "features/creator/presentation/CreatorLivePreview.h"

#include "core/PolishCount.h"
#include "features/creator/application/CreatingNotifier.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace veskar::creator {

namespace {

const theme::ColorScheme& colors()
{
    return theme::StudioAppTheme::colors();
}

using theme::plainLabel;

/// The stage's graph paper: white lines at half opacity every 22 logical pixels.
class GraphPaper : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The fill comes first because the half-transparent lines are blended with what lies
        // beneath them.
        painter.fillRect(rect(), QColor(0xDF, 0xE6, 0xED));
        QColor line(Qt::white);
        line.setAlphaF(0.5f);
        painter.setPen(QPen(line, 1));
        // The first line lies on the edge itself: a width of 60 gives lines at 0, 22 and 44.
        for (int x = 0; x < width(); x += 22)
            painter.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 22)
            painter.drawLine(0, y, width(), y);
    }
};

/// A dot, or a small spinner while `spinning`.
class BadgeDot : public QWidget
{
public:
    explicit BadgeDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(10, 10);
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // 12 degrees every 30 ms make a full turn in 30 steps, about 0.9 seconds. The
            // remainder keeps the angle below 360.
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    // The angle is not reset, so repeated calls while spinning, one for each update_(), do not
    // throw the arc back to its start.
    void set(const QColor& colour, bool spinning)
    {
        m_colour = colour;
        m_spinning = spinning;
        spinning ? m_timer.start() : m_timer.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_spinning) {
            painter.setPen(QPen(m_colour, 1.6));
            // Qt counts arcs in sixteenths of a degree and anticlockwise, so the minus sign makes
            // the spinner run clockwise: an angle of 12 starts the arc at -192. The span of 270
            // degrees leaves a quarter open. The inset of 1 leaves room for the pen, which reaches
            // 0.8 beyond the rectangle.
            painter.drawArc(QRectF(1, 1, 8, 8), -m_angle * 16, 270 * 16);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_colour);
            painter.drawEllipse(QRectF(1, 1, 8, 8));
        }
    }

private:
    QTimer m_timer;
    QColor m_colour;
    bool m_spinning = false;
    int m_angle = 0;
};

QFrame* verticalRule(QWidget* parent)
{
    auto* rule = new QFrame(parent);
    rule->setFixedWidth(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(colors().outlineVariant.name()));
    return rule;
}

} // namespace

CreatorLivePreview::CreatorLivePreview(std::shared_ptr<CreatingNotifier> editor,
                                       std::shared_ptr<PreviewRequest> request,
                                       std::shared_ptr<CreatorPreviewNotifier> preview, QWidget* parent)
    : QWidget(parent)
    , m_editor(std::move(editor))
    , m_request(std::move(request))
    , m_preview(std::move(preview))
{
    setObjectName(QStringLiteral("creatorLivePreview"));
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps background and border on this widget; without it the child
    // widgets would take them over too.
    setStyleSheet(
        QStringLiteral("QWidget#creatorLivePreview { background: %1; border: 1px solid %2; border-radius: 16px; }")
            .arg(colors().surfaceContainerLowest.name(), colors().outlineVariant.name()));
    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the children from covering the border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(16, 10, 12, 10);
    head->setSpacing(8);
    head->addWidget(new icons::IconView(QStringLiteral("visibility"), 20, colors().primary, header));
    head->addWidget(plainLabel(QStringLiteral("Podgląd"), "titleSmall", header));
    head->addStretch(1);
    m_badgeBox = new QWidget(header);
    m_badgeBox->setObjectName(QStringLiteral("previewBadge"));
    m_badgeBox->setAttribute(Qt::WA_StyledBackground);
    auto* badge = new QHBoxLayout(m_badgeBox);
    badge->setContentsMargins(8, 3, 10, 3);
    badge->setSpacing(6);
    m_badgeDot = new BadgeDot(m_badgeBox);
    badge->addWidget(m_badgeDot);
    m_badgeText = plainLabel(QString(), "labelMedium", m_badgeBox);
    m_badgeText->setObjectName(QStringLiteral("previewBadgeText"));
    badge->addWidget(m_badgeText);
    head->addWidget(m_badgeBox);
    m_refresh = new QPushButton(QStringLiteral("Odśwież"), header);
    m_refresh->setObjectName(QStringLiteral("previewRefresh"));
    m_refresh->setProperty("variant", QStringLiteral("text"));
    m_refresh->setIcon(icons::icon(QStringLiteral("refresh"), colors().primary));
    // Gives the request the form as it is now. update_() compares the request's inputs with the
    // editor's state to decide whether the preview is stale.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_request->refresh(m_editor->state()); });
    head->addWidget(m_refresh);
    column->addWidget(header);

    auto* paper = new GraphPaper(this);
    // Shows one of three views at a time: progress, error or PDF. The one added first, progress,
    // is current until update_() picks another.
    m_stage = new QStackedLayout(paper);
    m_progress = new QWidget(paper);
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->addWidget(new theme::Spinner(36, m_progress), 0, Qt::AlignCenter);
    m_stage->addWidget(m_progress);
    m_errorView = new QWidget(paper);
    auto* errorColumn = new QVBoxLayout(m_errorView);
    errorColumn->addStretch(1);
    errorColumn->addWidget(new icons::IconView(QStringLiteral("picture_as_pdf"), 44, colors().error, m_errorView), 0,
                           Qt::AlignHCenter);
    m_errorText = plainLabel(QString(), "bodyMedium", m_errorView);
    m_errorText->setObjectName(QStringLiteral("previewErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    // Error messages can be longer than the column is wide; without wrapping they would force it
    // wider.
    m_errorText->setWordWrap(true);
    errorColumn->addWidget(m_errorText);
    errorColumn->addStretch(1);
    m_stage->addWidget(m_errorView);
    m_view = new QPdfView(paper);
    m_view->setObjectName(QStringLiteral("previewPdf"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // Fitted to the width, a page can need the scroll bar only while the bar is hidden: shown, it
    // narrows the page until it is no longer needed, and the two never settle. Kept on, it cannot flip.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setPageSpacing(16);
    m_view->setDocumentMargins(QMargins(18, 18, 18, 18));
    m_view->setFrameShape(QFrame::NoFrame);
    // Around the pages the graph paper shows through.
    QPalette clear = m_view->palette();
    // The same colour as the fill in GraphPaper::paintEvent, so change both together.
    clear.setColor(QPalette::Dark, QColor(0xDF, 0xE6, 0xED));
    m_view->setPalette(clear);
    m_stage->addWidget(m_view);
    column->addWidget(paper, 1);

    auto* summary = new QWidget(this);
    auto* line = new QHBoxLayout(summary);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(16);
    line->addStretch(1);
    m_questions = plainLabel(QString(), "labelMedium", summary);
    m_questions->setObjectName(QStringLiteral("summaryQuestions"));
    line->addWidget(m_questions);
    line->addWidget(verticalRule(summary));
    m_pages = plainLabel(QString(), "labelMedium", summary);
    m_pages->setObjectName(QStringLiteral("summaryPages"));
    line->addWidget(m_pages);
    line->addWidget(verticalRule(summary));
    line->addWidget(plainLabel(QStringLiteral("A4 pionowo"), "labelMedium", summary));
    line->addStretch(1);
    column->addWidget(summary);

    // All three signals lead to the same method, so the order in which they arrive does not
    // matter: each run reads the current values.
    connect(m_editor.get(), &CreatingNotifier::changed, this, &CreatorLivePreview::update_);
    connect(m_request.get(), &PreviewRequest::changed, this, &CreatorLivePreview::update_);
    connect(m_preview.get(), &CreatorPreviewNotifier::changed, this, &CreatorLivePreview::update_);
    // Fills the empty labels and selects the view before the first signal arrives.
    update_();
}

CreatorLivePreview::~CreatorLivePreview()
{
    // The view must let go of the document before it is deleted. Deleting it here, in the
    // destructor body, also makes it go before m_buffer, the data it was loaded from, since
    // members are destroyed afterwards.
    m_view->setDocument(nullptr);
    delete m_document;
}

QString CreatorLivePreview::badgeText() const
{
    return m_badgeText->text();
}

QString CreatorLivePreview::stageMessage() const
{
    // The error label keeps its last text after a later success, so it counts only while the error
    // view is on top.
    return m_stage->currentWidget() == m_errorView ? m_errorText->text() : QString();
}

QString CreatorLivePreview::questionSummary() const
{
    return m_questions->text();
}

QString CreatorLivePreview::pageSummary() const
{
    return m_pages->text();
}

void CreatorLivePreview::showPdf(const QByteArray& bytes)
{
    // update_() also runs for edits that leave the PDF alone, and reloading each time would
    // disturb the view. The null test matters before the first document: m_shownBytes is then
    // still empty and would equal empty input.
    if (bytes == m_shownBytes && m_document != nullptr)
        return;
    // The new document is opened before the old one goes, so the pages never blank out.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    auto* document = new QPdfDocument(this);
    document->load(buffer.get());
    // A PDF that cannot be opened leaves the earlier document on display. m_shownBytes is not
    // changed either, so the next call tries the same bytes again.
    if (document->status() == QPdfDocument::Status::Error) {
        delete document;
        return;
    }
    // The order matters: the view switches to the new document first, then the old document is
    // deleted, and only then does the assignment to m_buffer free the data the old document was
    // loaded from.
    m_view->setDocument(document);
    delete m_document;
    m_document = document;
    m_buffer = std::move(buffer);
    m_shownBytes = bytes;
}

void CreatorLivePreview::update_()
{
    const bool rendering = m_preview->isRendering();
    const AppErrorPtr& error = m_preview->error();
    const bool stale = previewIsStale(m_request->inputs(), m_editor->state());
    // The first match wins: rendering, error, stale, current. An edit made after a failed
    // rendering still shows "Błąd", although the inputs are stale as well.
    m_badge = rendering ? Badge::rendering : error ? Badge::error : stale ? Badge::stale : Badge::current;
    QColor text, back, dot;
    QString label;
    switch (m_badge) {
    case Badge::rendering:
        label = QStringLiteral("Renderowanie…");
        text = colors().onSurfaceVariant;
        back = colors().surfaceContainer;
        dot = colors().primary;
        break;
    case Badge::error:
        label = QStringLiteral("Błąd");
        text = colors().error;
        back = colors().errorContainer;
        dot = colors().error;
        break;
    case Badge::stale:
        label = QStringLiteral("Nieaktualny");
        text = QColor(0x9A, 0x5B, 0x00);
        back = QColor(0xFF, 0xF2, 0xDC);
        dot = QColor(0xE0, 0x8A, 0x00);
        break;
    case Badge::current:
        label = QStringLiteral("Aktualny");
        text = QColor(0x18, 0x79, 0x4E);
        back = QColor(0xEA, 0xF7, 0xEF);
        dot = QColor(0x18, 0x79, 0x4E);
        break;
    }
    m_badgeText->setText(label);
    m_badgeText->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(text.name()));
    m_badgeBox->setStyleSheet(
        QStringLiteral("QWidget#previewBadge { background: %1; border-radius: 11px; }").arg(back.name()));
    // BadgeDot is known only in this file, so the member has a more general type. The cast holds
    // because the constructor puts nothing but a BadgeDot there.
    static_cast<BadgeDot*>(m_badgeDot)->set(dot, rendering);
    // No new rendering can be requested by the button while one is running.
    m_refresh->setEnabled(!rendering);

    // An old error is ignored while a new rendering runs. If the notifier still has a preview, its
    // pages stay visible meanwhile; otherwise the spinner is shown.
    if (!rendering && error) {
        // For a foreign error the user sees a general sentence instead of the error's own message.
        m_errorText->setText(m_preview->errorIsForeign() ? QStringLiteral("Nie udało się wygenerować podglądu")
                                                         : error->displayMessage());
        m_stage->setCurrentWidget(m_errorView);
    } else if (const auto& made = m_preview->preview()) {
        showPdf(made->pdfBytes);
        // The PDF view comes to the front only once showPdf() has opened a document; until then
        // there would be nothing to see in it.
        m_stage->setCurrentWidget(m_document != nullptr ? static_cast<QWidget*>(m_view) : m_progress);
    } else {
        m_stage->setCurrentWidget(m_progress);
    }

    // The question count comes from the live form, the page count below from the last preview.
    // While the badge says "Nieaktualny" the two may belong to different versions of the survey.
    m_questions->setText(questionCountText(m_editor->state().questions.size()));
    const auto& made = m_preview->preview();
    // Without a preview a dash stands in for the number, since the page count is known only from a
    // rendering.
    m_pages->setText(made ? pageCountText(made->pageCount) : QStringLiteral("— stron"));
}

} // namespace veskar::creator
