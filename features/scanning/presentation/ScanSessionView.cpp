/*
 * Builds the session screen once in the constructor and afterwards only rewrites texts, colours,
 * counts and the bar from the notifier's state. The notifier's changed signal leads to render(),
 * while the clock's tick leads to renderTime() alone, so a passing second costs one label update.
 * Input flows the other way: a counter card asks the notifier for the list of its category, and
 * the finish button asks it to end the session.
 */
#include "features/scanning/presentation/ScanSessionView.h"

#include "features/scanning/presentation/ScanFormat.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace veskar::scanning {

namespace {

struct CardColours
{
    QColor foreground;
    QColor background;
    const char* icon;
};

// The hex values are read as alpha, red, green, blue: 0xFF3267B2 is opaque, with red 0x32, green
// 0x67 and blue 0xB2.
CardColours cardColours(ScanCategory category)
{
    switch (category) {
    case ScanCategory::scanned:
        return {QColor::fromRgba(0xFF3267B2), QColor::fromRgba(0xFFEDF4FF), "description"};
    case ScanCategory::inAnalysis:
        return {QColor::fromRgba(0xFF2563EB), QColor::fromRgba(0xFFEAF2FF), "hourglass_empty"};
    case ScanCategory::successes:
        return {QColor::fromRgba(0xFF18794E), QColor::fromRgba(0xFFEAF7EF), "check_circle"};
    case ScanCategory::failed:
        return {QColor::fromRgba(0xFFB42318), QColor::fromRgba(0xFFFDEFED), "error"};
    }
    // Reached only by a value outside the four cases above; it yields invalid colours and a null
    // icon name, so a new category needs its own case.
    return {};
}

// Keeps the alpha channel in the style sheet text, with alpha first: 0xFF3267B2 becomes #ff3267b2.
QString colour(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

CounterCard::CounterCard(ScanCategory category, QWidget* parent)
    : QFrame(parent)
{
    const CardColours c = cardColours(category);
    setObjectName(QStringLiteral("counterCard"));
    setCursor(Qt::PointingHandCursor);
    // The rules are tied to the object name set above, so the background and rounding stay on the
    // card itself; the labels inside take only the foreground colour and let the card show
    // through.
    setStyleSheet(
        QStringLiteral("#counterCard { background: %1; border-radius: 18px; } #counterCard QLabel { color: %2; "
                       "background: transparent; }")
            .arg(colour(c.background), colour(c.foreground)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    column->addWidget(new icons::IconView(QString::fromLatin1(c.icon), 26, c.foreground, this));
    m_count = textLabel(QStringLiteral("0"), "headlineMedium", this);
    m_count->setObjectName(QStringLiteral("counterValue"));
    m_count->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(m_count);
    column->addWidget(textLabel(displayName(category), "titleSmall", this));
    auto* open = new QHBoxLayout;
    open->setSpacing(4);
    open->addWidget(textLabel(QStringLiteral("Otwórz listę"), "labelMedium", this));
    open->addWidget(new icons::IconView(QStringLiteral("arrow_forward"), 14, c.foreground, this));
    open->addStretch(1);
    column->addLayout(open);
}

void CounterCard::setCount(int count)
{
    m_count->setText(QString::number(count));
}

QString CounterCard::countText() const
{
    return m_count->text();
}

void CounterCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press even if the pointer has left it
    // since. The position test lets the user cancel a click by dragging off the card before
    // letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

ScanSessionView::ScanSessionView(ScanningUiNotifier* notifier, QWidget* parent)
    : QWidget(parent)
    , m_notifier(notifier)
{
    setObjectName(QStringLiteral("scanSessionView"));
    const auto& colors = theme::StudioAppTheme::colors();
    // The column lies inside a scroll area that fills this view. Widgets made below without a
    // parent get one when they, or the layout holding them, are added to it.
    QVBoxLayout* column = ScanScreenFrame::fill(this);

    m_title = textLabel(QString(), "headlineSmall");
    m_title->setObjectName(QStringLiteral("sessionTitle"));
    m_subtitle = textLabel(QString(), "bodyMedium");
    column->addWidget(m_title);
    column->addWidget(m_subtitle);

    m_banner = new QFrame;
    m_banner->setObjectName(QStringLiteral("sessionBanner"));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(18, 14, 18, 14);
    bannerRow->setSpacing(14);
    m_bannerIcon = new icons::IconView(QStringLiteral("warning"), 26, colors.onErrorContainer, m_banner);
    bannerRow->addWidget(m_bannerIcon);
    auto* bannerTexts = new QVBoxLayout;
    m_bannerTitle = textLabel(QString(), "titleSmall", m_banner);
    m_bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
    m_bannerText = textLabel(QString(), "bodyMedium", m_banner);
    bannerTexts->addWidget(m_bannerTitle);
    bannerTexts->addWidget(m_bannerText);
    bannerRow->addLayout(bannerTexts, 1);
    column->addWidget(m_banner);

    auto* card = new Panel;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(22, 20, 22, 20);
    cardColumn->setSpacing(10);
    auto* cardTop = new QHBoxLayout;
    m_progressIcon = new icons::IconView(QStringLiteral("scanner"), 30, colors.primary, card);
    cardTop->addWidget(m_progressIcon);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->addWidget(textLabel(QStringLiteral("Sesja skanowania"), "labelMedium", card));
    m_progressTitle = textLabel(QString(), "titleMedium", card);
    m_progressTitle->setObjectName(QStringLiteral("progressTitle"));
    cardTexts->addWidget(m_progressTitle);
    cardTop->addLayout(cardTexts, 1);
    m_time = textLabel(QString(), "bodyMedium", card);
    m_time->setObjectName(QStringLiteral("sessionTime"));
    cardTop->addWidget(m_time);
    cardColumn->addLayout(cardTop);
    m_bar = new QProgressBar(card);
    m_bar->setObjectName(QStringLiteral("sessionProgress"));
    m_bar->setTextVisible(false);
    cardColumn->addWidget(m_bar);
    column->addWidget(card);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    for (ScanCategory category : kScanCategories) {
        auto* counter = new CounterCard(category);
        // The category's number picks both the array slot and the grid column, so each category
        // must map to its own value from 0 to 3.
        m_counters[int(category)] = counter;
        grid->addWidget(counter, 0, int(category));
        grid->setColumnStretch(int(category), 1);
        connect(counter, &CounterCard::clicked, this, [this, category] {
            if (m_notifier)
                m_notifier->showScanList(category, ViewMode::sessionMode);
        });
    }
    column->addLayout(grid);

    auto* footer = new QHBoxLayout;
    m_hint = textLabel(QString(), "bodyMedium");
    m_hint->setObjectName(QStringLiteral("footerHint"));
    m_hint->setWordWrap(true);
    footer->addWidget(m_hint, 1);
    m_finish = new QPushButton(QStringLiteral("Zakończ sesję"));
    m_finish->setObjectName(QStringLiteral("finishSessionButton"));
    m_finish->setProperty("variant", QStringLiteral("filled"));
    m_finish->setIcon(icons::icon(u"done_all", Qt::white));
    footer->addWidget(m_finish);
    column->addLayout(footer);
    column->addStretch(1);

    connect(m_finish, &QPushButton::clicked, this, [this] {
        // The flag is read afresh here, since the button's enabled state is only as recent as the
        // last render(). A notifier that is already gone makes the click do nothing.
        if (m_notifier && !m_notifier->state().isScanning)
            m_notifier->finishSession();
    });
    // The order matters: the clock connects to changed in its own constructor, ahead of render()
    // below, and Qt calls slots in the order they were connected. When a session starts or ends,
    // the clock has therefore taken over the new times before render() reads them.
    m_clock = new SessionClock(notifier, this);
    connect(m_clock, &SessionClock::tick, this, &ScanSessionView::renderTime);
    connect(notifier, &ScanningUiNotifier::changed, this, &ScanSessionView::render);
    render();
}

// Touches nothing but this label, so it can run on each tick without passing the skip test in
// render().
void ScanSessionView::renderTime()
{
    m_time->setText(QStringLiteral("Czas sesji: ") + formatSessionDuration(m_clock->duration()));
}

// Sets the texts and colours for running or finished first, then the parts that depend on the
// scans, and the time last.
void ScanSessionView::render()
{
    if (!m_notifier)
        return;
    const auto& state = m_notifier->state();
    // Only the running flag and the scans matter here.
    if (m_rendered && state.isScanning == m_lastScanning && state.scans == m_lastScans)
        return;
    // Needed because an idle state with no scans equals the initial m_lastScanning and
    // m_lastScans; without this flag the first call would return early and leave the labels empty.
    m_rendered = true;
    m_lastScanning = state.isScanning;
    m_lastScans = state.scans;
    const bool finished = !state.isScanning;
    const auto& colors = theme::StudioAppTheme::colors();
    // The header holds both icons as plain QWidget pointers; the casts are valid because the
    // constructor stores an IconView in each.
    auto* bannerIcon = static_cast<icons::IconView*>(m_bannerIcon);
    auto* progressIcon = static_cast<icons::IconView*>(m_progressIcon);
    if (!finished) {
        m_title->setText(QStringLiteral("Skanowanie w toku"));
        m_subtitle->setText(QStringLiteral("Pobieramy i analizujemy dokumenty."));
        m_banner->setStyleSheet(
            QStringLiteral(
                "#sessionBanner { background: %1; border-radius: 16px; } #sessionBanner QLabel { color: %2; }")
                .arg(colors.errorContainer.name(), colors.onErrorContainer.name()));
        bannerIcon->setGlyph(QStringLiteral("warning"));
        bannerIcon->setColor(colors.onErrorContainer);
        m_bannerTitle->setText(QStringLiteral("Trwa analizowanie dokumentów"));
        m_bannerText->setText(QStringLiteral("Nie zamykaj aplikacji do czasu zakończenia procesu."));
        progressIcon->setGlyph(QStringLiteral("scanner"));
        progressIcon->setColor(colors.primary);
        m_hint->setText(QStringLiteral("Przycisk odblokuje się po zakończeniu analizy."));
    } else {
        m_title->setText(QStringLiteral("Skanowanie zakończone"));
        m_subtitle->setText(QStringLiteral("Sprawdź błędy albo zakończ sesję."));
        m_banner->setStyleSheet(
            QStringLiteral(
                "#sessionBanner { background: %1; border-radius: 16px; } #sessionBanner QLabel { color: %2; }")
                .arg(colors::greenSurface.name(), colors::green.name()));
        bannerIcon->setGlyph(QStringLiteral("check_circle"));
        bannerIcon->setColor(colors::green);
        m_bannerTitle->setText(QStringLiteral("Wszystkie dokumenty zostały przeanalizowane"));
        m_bannerText->setText(QStringLiteral("Możesz przejrzeć wyniki poniżej."));
        progressIcon->setGlyph(QStringLiteral("check_circle"));
        progressIcon->setColor(colors::green);
        m_hint->setText(QStringLiteral("Wyniki są już zapisane — możesz bezpiecznie zakończyć."));
    }
    m_finish->setEnabled(finished);

    const int total = int(state.scans.size());
    // Everything outside inAnalysis counts as done, whatever its outcome. With 5 scans of which 2
    // are in analysis, done is 3, the text reads 3 of 5 and the bar stands at 3 in a range of 0 to
    // 5.
    const int done = total - countScans(ScanCategory::inAnalysis, state.scans);
    QString chunk = colors.primary.name();
    if (finished) {
        m_progressTitle->setText(QStringLiteral("Analiza zakończona"));
        // A range of 0 to 1 filled to 1 gives a full bar even when there are no scans, where 0 to
        // total would be an empty range.
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
        chunk = colors::green.name();
    } else if (total == 0) {
        m_progressTitle->setText(QStringLiteral("Pobieranie dokumentów ze skanera..."));
        // QProgressBar shows a busy indicator when minimum and maximum are both 0, which suits the
        // time before the first document, when no total is known.
        m_bar->setRange(0, 0);
    } else {
        m_progressTitle->setText(QStringLiteral("Przetworzono %1 z %2 dokumentów").arg(done).arg(total));
        // The range has to come first: QProgressBar ignores a value outside its range, so setting
        // 3 while the range is still 0 to 1 would have no effect.
        m_bar->setRange(0, total);
        m_bar->setValue(done);
    }
    m_bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(chunk));
    for (ScanCategory category : kScanCategories)
        m_counters[int(category)]->setCount(countScans(category, state.scans));
    // Also supplies the first time text, because a tick sent from the clock's constructor comes
    // before this view is connected to it.
    renderTime();
}

} // namespace veskar::scanning
