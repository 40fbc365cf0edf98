/*
 * Builds the splash shown while the application starts and the page shown when starting fails. The
 * splash reads its state instead of receiving it: each changed signal runs readStep, which asks
 * the notifier for the current step and turns it into Polish text through bootstrapStepText. The
 * error page shares its error with a TechnicalDetails child, which composes the technical text
 * once, in its constructor, and uses that one string for both the folded view and the clipboard.
 * Neither page starts or repeats start-up itself; the retry button only calls the function it was
 * given.
 */
#include "app/bootstrap/StartupPages.h"

#include "app/bootstrap/BootstrapNotifier.h"
#include "app/bootstrap/SplashViews.h"
#include "app/shell/ShellColors.h"
#include "shared/icons/MaterialIcons.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::app {

QString bootstrapStepText(BootstrapStep step)
{
    // There is no default label, so a compiler that checks enum switches can point out a step
    // added later without a text. The return after the switch covers values outside the
    // enumerators.
    switch (step) {
    case BootstrapStep::Starting:
        return {};
    case BootstrapStep::CheckingUpdate:
        return QStringLiteral("Sprawdzanie aktualizacji...");
    case BootstrapStep::DownloadingUpdate:
        return QStringLiteral("Pobieranie aktualizacji...");
    case BootstrapStep::InstallingUpdate:
        return QStringLiteral("Instalowanie aktualizacji...");
    }
    return {};
}

StartupLoadingPage::StartupLoadingPage(QPointer<BootstrapNotifier> bootstrap, QString appName, QWidget* parent)
    : QWidget(parent)
    , m_bootstrap(std::move(bootstrap))
{
    const ShellColors& colors = ShellColors::light();
    setObjectName(QStringLiteral("startupLoadingPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, colors.surface);
    setPalette(page);

    // Created before the column on purpose: sibling widgets stack in creation order and both share
    // one grid cell, so the column is painted over the background.
    auto* background = new SplashBackground(colors.primary, this);
    auto* column = new QWidget(this);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(0);
    columnLayout->addWidget(new PulsingMark(colors.primary, column), 0, Qt::AlignHCenter);
    columnLayout->addSpacing(24 - 20); // the mark's widget keeps 20 pixels around the circle for its glow

    auto* name = new QLabel(appName, column);
    // Plain text keeps QLabel from guessing at rich text, so a name that contains markup is shown
    // as written.
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("appName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(28);
    nameFont.setWeight(QFont::Light);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    name->setFont(nameFont);
    QPalette nameColours = name->palette();
    nameColours.setColor(QPalette::WindowText, colors.onSurface);
    name->setPalette(nameColours);
    columnLayout->addWidget(name, 0, Qt::AlignHCenter);
    columnLayout->addSpacing(48);
    columnLayout->addWidget(new WaveDots(colors.primary, column), 0, Qt::AlignHCenter);
    columnLayout->addSpacing(32);
    m_status = new StatusLine(colors.onSurface, column);
    m_status->setObjectName(QStringLiteral("status"));
    columnLayout->addWidget(m_status, 0, Qt::AlignHCenter);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without an alignment the background fills the cell, while the centred column keeps its
    // preferred size in the middle of it.
    layout->addWidget(background, 0, 0);
    layout->addWidget(column, 0, 0, Qt::AlignCenter);

    // The notifier may be null; the page then stays on Starting with an empty status line.
    if (m_bootstrap)
        connect(m_bootstrap, &BootstrapNotifier::changed, this, &StartupLoadingPage::readStep);
    // The signal reports only later changes, so the step already reached is read once here. This
    // has to come after m_status is created, because readStep writes to it.
    readStep();
}

QString StartupLoadingPage::statusText() const
{
    return m_status->text();
}

void StartupLoadingPage::readStep()
{
    // The QPointer turns null when the notifier is destroyed, so a late read falls back to
    // Starting and does not touch a dead object.
    const BootstrapStep step = m_bootstrap ? m_bootstrap->status().step() : BootstrapStep::Starting;
    m_step = step;
    m_status->setText(bootstrapStepText(step));
}

TechnicalDetails::TechnicalDetails(AppErrorPtr error, StackTrace stackTrace, QWidget* parent)
    : QWidget(parent)
{
    const ShellColors& colors = ShellColors::light();
    // The trace carried by the error wins; the one passed in is used only when the error has none.
    // The error is dereferenced right away, so it must not be null.
    const StackTrace& trace = error->stackTrace().isEmpty() ? stackTrace : error->stackTrace();
    m_text = error->technicalMessage() + QStringLiteral("\n\n") + trace.toString();

    m_toggle = new QPushButton(QStringLiteral("Szczegóły techniczne"), this);
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setProperty("variant", QStringLiteral("text"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    QPalette muted = m_toggle->palette();
    muted.setColor(QPalette::ButtonText, colors.onSurfaceVariant);
    m_toggle->setPalette(muted);
    m_toggle->setLayoutDirection(Qt::RightToLeft); // the expand icon follows the text
    // The folded state lives in m_expanded and not in the button, which is why the button need not
    // be checkable.
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });

    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("copyDetails"));
    m_copy->setIcon(icons::icon(u"content_copy", colors.onSurfaceVariant));
    m_copy->setIconSize(QSize(18, 18));
    m_copy->setToolTip(QStringLiteral("Kopiuj szczegóły"));
    m_copy->setAutoRaise(true);
    m_copy->setCursor(Qt::PointingHandCursor);
    // Copies the whole text whether the box is folded or open, and regardless of what is selected
    // in it.
    connect(m_copy, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(m_text); });

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_toggle);
    row->addWidget(m_copy);
    row->addStretch(1);

    auto* text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("technicalText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Converts pixels to points: at 96 dots per inch, 11.5 * 72 / 96 gives 8.625 points. The lower
    // bound of 1 keeps a reported resolution of 0 from dividing by zero.
    mono.setPointSizeF(11.5 * 72.0 / std::max(1, logicalDpiY())); // 11.5 pixels; pixel sizes are whole numbers
    text->setFont(mono);
    QPalette textColours = text->palette();
    textColours.setColor(QPalette::Text, colors.onSurfaceVariant);
    textColours.setColor(QPalette::Base, colors.surfaceContainerLowest);
    text->setPalette(textColours);
    text->setPlainText(m_text);
    // The line height is a block format, so it is applied once the text is in place and its blocks
    // exist. Merging changes the line height alone and leaves other block properties as they are.
    QTextCursor all(text->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(spacing);
    // 196 pixels of text plus the layout's 12 above and 12 below make up the box's limit of 220.
    // Longer traces scroll inside the text view.
    text->setMaximumHeight(220 - 24);

    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("technicalBox"));
    m_box->setProperty("card", true);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    boxLayout->addWidget(text);
    m_box->setMaximumHeight(220);
    m_box->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_box);
    // Gives the toggle its first icon. It must run last, since setExpanded uses both m_toggle and
    // m_box.
    setExpanded(false);
}

void TechnicalDetails::setExpanded(bool expanded)
{
    // The flag, the icon and the box's visibility change together here, so isExpanded agrees with
    // what the toggle shows.
    m_expanded = expanded;
    m_toggle->setIcon(icons::icon(expanded ? u"expand_less" : u"expand_more", ShellColors::light().onSurfaceVariant));
    m_toggle->setIconSize(QSize(18, 18));
    m_box->setVisible(expanded);
}

StartupErrorPage::StartupErrorPage(AppErrorPtr error, StackTrace stackTrace, std::function<void()> retry,
                                   QWidget* parent)
    : QWidget(parent)
    , m_error(std::move(error))
{
    const ShellColors& colors = ShellColors::light();
    setObjectName(QStringLiteral("startupErrorPage"));

    // Created without a parent: the grid layout below hands it to centred, which the scroll area
    // in turn takes over through setWidget.
    auto* content = new QWidget;
    // The layout's margins take 32 pixels on each side, which leaves at most 480 for the text
    // itself.
    content->setMaximumWidth(480 + 64);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);

    column->addWidget(new icons::IconView(QStringLiteral("error_outline"), 64, colors.error, content), 0,
                      Qt::AlignHCenter);

    auto* heading = new QLabel(QStringLiteral("Nie udało się uruchomić aplikacji"), content);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setProperty("textStyle", QStringLiteral("titleLarge"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);

    // Reads m_error because the constructor's error parameter was already moved from in the
    // initializer list.
    auto* message = new QLabel(m_error->displayMessage(), content);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QPalette muted = message->palette();
    muted.setColor(QPalette::WindowText, colors.onSurfaceVariant);
    message->setPalette(muted);
    column->addWidget(message);

    auto* again =
        new QPushButton(icons::icon(u"refresh", colors.onPrimary), QStringLiteral("Spróbuj ponownie"), content);
    again->setObjectName(QStringLiteral("retry"));
    again->setProperty("variant", QStringLiteral("filled"));
    again->setCursor(Qt::PointingHandCursor);
    // The connection keeps the retry function alive for as long as the page exists. An empty
    // function makes the click do nothing.
    connect(again, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry)
            retry();
    });
    column->addWidget(again, 0, Qt::AlignHCenter);
    column->addWidget(new TechnicalDetails(m_error, std::move(stackTrace), content));

    auto* centred = new QWidget;
    auto* centring = new QGridLayout(centred);
    centring->addWidget(content, 0, 0, Qt::AlignCenter);

    auto* scroll = new QScrollArea(this);
    // Lets centred grow to the size of the viewport, which the centring needs; when the window is
    // too small for the content, the area scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(centred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

} // namespace veskar::app
