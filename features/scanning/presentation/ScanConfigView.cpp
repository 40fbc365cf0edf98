/*
 * Builds the settings page of a scan: three numbered steps (scanner, organisational unit,
 * completion date) beside or above an action panel with a summary and the start, import and browse
 * buttons. The constructor creates all widgets first, then connects user actions to the notifier,
 * then subscribes to the scanner list, the unit options and the developer mode. User choices are
 * not written into the widgets' state directly: they go to the notifier, whose changed signal
 * leads back to render(), which redraws the page from the current state. keepScannerValid() runs
 * ahead of render() whenever the scanner list changes, so the drawn selection matches the devices
 * listed.
 */
#include "features/scanning/presentation/ScanConfigView.h"

#include "core/AppError.h"
#include "features/scanning/ScannerErrors.h"
#include "features/scanning/presentation/ScanFormat.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/notices/NoticesWiring.h"
#include "shared/notices/application/AppNotices.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/BusyWidgets.h"
#include "shared/theme/Labels.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

namespace veskar::scanning {

namespace {

/// A three-quarter ring in the primary colour turned by `angle` degrees, for normal and disabled use.
QIcon ringIcon(QSize size, double angle)
{
    // Without an application object there is no screen scale to ask for, so the icon is drawn at
    // 1:1.
    const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels, while the painter works in logical ones once the
    // ratio is set. At ratio 2 a 16 px icon gets a 32 px pixmap, yet the drawing below still uses
    // coordinates from 0 to 16.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a ninth of the width but at least 1.5: an 18 px icon gets 2.0, a 9 px icon
    // gets 1.5 instead of 1.0.
    const double pen = std::max(1.5, size.width() / 9.0);
    painter.setPen(QPen(theme::StudioAppTheme::colors().primary, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // minus sign makes a growing angle turn the ring clockwise: 90 degrees starts at -1440. The
    // rectangle is inset by the pen width so that the round stroke is not cut off at the edges.
    painter.drawArc(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(pen, pen, -pen, -pen), int(-angle * 16), 270 * 16);
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // The same picture is registered for the disabled mode because the button is disabled while
    // the ring turns. Otherwise Qt would derive a greyed version from the normal one.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

/// Switches its two children between side by side (115:72, gap 22) and one under the other at 1000 px.
class SidesHost : public QWidget
{
public:
    explicit SidesHost(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // The layout starts as a column; apply() decides the real direction once both children
        // have been added.
        m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(22);
    }
    // Lets the view add its two panels. The order of adding matters, since apply() addresses them
    // by index 0 and 1.
    QBoxLayout* boxLayout() const { return m_layout; }
    void apply(int width)
    {
        // Exactly 1000 already counts as wide. At a width of 1400, 1378 px remain after the gap,
        // which the stretch factors split into about 847 and 531 px as far as the panels' own size
        // limits allow.
        const bool wide = width >= 1000;
        m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        // Stretch factors act along the layout's direction, so in the column they go back to 0;
        // otherwise they would divide the height 115:72.
        m_layout->setStretch(0, wide ? 115 : 0);
        m_layout->setStretch(1, wide ? 72 : 0);
        // Side by side, top alignment lets the shorter panel keep its own height instead of
        // growing to match the taller one. In the column the alignment is cleared so that each
        // panel fills its cell. Both items must exist here, as they are used without a check.
        m_layout->setAlignment(m_layout->itemAt(0)->widget(), wide ? Qt::AlignTop : Qt::Alignment());
        m_layout->setAlignment(m_layout->itemAt(1)->widget(), wide ? Qt::AlignTop : Qt::Alignment());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Uses this widget's own width, not the window's, so margins around the page count against
        // the 1000 px limit.
        apply(width());
    }

private:
    QBoxLayout* m_layout;
};

/// A label that reports clicks (the "Błąd ładowania" text).
class ClickableLabel : public QLabel
{
public:
    // May stay empty, in which case a click does nothing beyond the normal label handling.
    std::function<void()> onClick;
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
        QLabel::mouseReleaseEvent(event);
    }
};

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = textLabel(text, "titleSmall", parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700;"));
    return label;
}

// Puts a bold label at the left and, through the stretch between them, an optional note at the
// right edge. An empty note adds no label at all.
QWidget* labelRow(const QString& text, const QString& note, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fieldLabel(text, row));
    layout->addStretch(1);
    if (!note.isEmpty())
        layout->addWidget(textLabel(note, "labelMedium", row));
    return row;
}

QWidget* iconText(const QString& glyph, const QColor& colour, QLabel* label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new icons::IconView(glyph, 20, colour, row));
    // The row takes over the label, so callers may pass one created without a parent.
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

// A completion date is kept as a date and time at local midnight. The date dialog's result is
// built the same way, so a day set by the button equals the same day picked in the calendar.
QDateTime todayAtMidnight()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0));
}

} // namespace

StepBadge::StepBadge(int number, QWidget* parent)
    : QWidget(parent)
    , m_number(number)
{
    setFixedSize(38, 38);
}

void StepBadge::setDone(bool done)
{
    // render() calls this for all three badges on each pass, so an unchanged value returns early
    // and costs no repaint.
    if (m_done == done)
        return;
    m_done = done;
    update();
}

// Draws a green tick on a pale green box when the step is done, otherwise the step number on the
// primary container colour.
void StepBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = theme::StudioAppTheme::colors();
    // The half-pixel inset centres the 1 px border on whole pixels: the 38 px badge gives a box
    // from 0.5 to 37.5, and the outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_done) {
        QColor border = colors::green;
        border.setAlphaF(0.25);
        painter.setPen(QPen(border, 1));
        painter.setBrush(colors::greenSurface);
        painter.drawRoundedRect(box, 12, 12);
        // Eight pixels are taken off on each side, which leaves a 21 px square for the tick in the
        // 37 px box.
        icons::paintIcon(painter, u"check", box.adjusted(8, 8, -8, -8), colors::green);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primaryContainer);
        painter.drawRoundedRect(box, 12, 12);
        painter.setPen(colors.onPrimaryContainer);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(16);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QString::number(m_number));
    }
}

// A small calendar dialog with Polish day and month names. It stores no result of its own; the
// caller reads chosen() after the dialog has been accepted.
CompletionDateDialog::CompletionDateDialog(QDate initial, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("completionDateDialog"));
    setWindowTitle(QStringLiteral("Wybierz datę"));
    auto* column = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setMinimumDate(QDate(2000, 1, 1));
    // The last selectable day is the one on which the dialog is built, so a future date cannot be
    // picked.
    m_calendar->setMaximumDate(QDate::currentDate());
    // Comes after the two limits so that the starting date is checked against the final range.
    m_calendar->setSelectedDate(initial);
    column->addWidget(m_calendar);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click or Enter on a day accepts at once, without a press on OK.
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    column->addWidget(buttons);
}

QDate CompletionDateDialog::chosen() const
{
    // Reads the calendar's live selection, so it has to be called while the dialog still exists.
    return m_calendar->selectedDate();
}

// Order matters throughout: the widgets come first because render() touches nearly all of them,
// and the first render() is the very last step.
ScanConfigView::ScanConfigView(di::Container& container, ScanningUiNotifier* notifier, QString appName, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_notifier(notifier)
{
    setObjectName(QStringLiteral("scanConfigView"));
    const auto& colors = theme::StudioAppTheme::colors();
    QVBoxLayout* column = ScanScreenFrame::fill(this);

    column->addWidget(textLabel(QStringLiteral("Skanuj"), "headlineSmall"));
    m_headerText =
        textLabel(QStringLiteral("Wybierz skaner i jednostkę organizacyjną. Resztą zajmie się %1.").arg(appName),
                  "bodyMedium");
    m_headerText->setWordWrap(true);
    column->addWidget(m_headerText);

    auto* sides = new SidesHost;
    sides->setObjectName(QStringLiteral("configSides"));
    // The layout is kept so that the two panels can be added later, first the steps and then the
    // action panel.
    m_sides = sides->boxLayout();
    column->addWidget(sides);

    // Steps.
    auto* steps = new Panel;
    m_stepsPanel = steps;
    auto* stepsColumn = new QVBoxLayout(steps);
    stepsColumn->setContentsMargins(24, 20, 24, 20);
    stepsColumn->setSpacing(16);
    // Adds one numbered step to the panel, with a divider above each step but the first. The
    // number is 1-based while m_badges is 0-based, so step 3 fills m_badges[2]. The body may
    // arrive without a parent: adding the finished row to the panel's layout gives it one.
    const auto addStep = [&](int number, const QString& title, const QString& description, QWidget* body) {
        if (number > 1) {
            auto* line = new QFrame(steps);
            line->setProperty("divider", true);
            stepsColumn->addWidget(line);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        m_badges[number - 1] = new StepBadge(number, steps);
        row->addWidget(m_badges[number - 1], 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(textLabel(title, "titleMedium", steps));
        auto* desc = textLabel(description, "bodySmall", steps);
        desc->setWordWrap(true);
        texts->addWidget(desc);
        texts->addSpacing(8);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        stepsColumn->addLayout(row);
    };

    // Step 1: scanner.
    auto* scannerBody = new QWidget;
    auto* scannerColumn = new QVBoxLayout(scannerBody);
    scannerColumn->setContentsMargins(0, 0, 0, 0);
    scannerColumn->addWidget(labelRow(QStringLiteral("Wybierz skaner"), QString(), scannerBody));
    auto* scannerRow = new QHBoxLayout;
    m_scanners = new QComboBox(scannerBody);
    m_scanners->setObjectName(QStringLiteral("scanner-dropdown-"));
    // Sizes the field by a minimum of 12 characters rather than by its longest entry, so a long
    // device name cannot widen the page; in the open list such names are cut at the right.
    m_scanners->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_scanners->setMinimumContentsLength(12);
    m_scanners->view()->setTextElideMode(Qt::ElideRight);
    scannerRow->addWidget(m_scanners, 1);
    m_refresh = new QPushButton(QStringLiteral("Odśwież urządzenia"), scannerBody);
    m_refresh->setObjectName(QStringLiteral("refreshScannersButton"));
    m_refresh->setIcon(icons::icon(u"refresh", colors.primary));
    scannerRow->addWidget(m_refresh);
    // While the listing runs the button stays in place, disabled, with a turning ring for its symbol.
    m_refreshRing = new QVariantAnimation(this);
    m_refreshRing->setStartValue(0.0);
    m_refreshRing->setEndValue(360.0);
    m_refreshRing->setDuration(1100);
    // Repeats without end until render() stops it. 0 and 360 degrees look the same, so the ring
    // does not jump between two rounds of 1.1 seconds.
    m_refreshRing->setLoopCount(-1);
    connect(m_refreshRing, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& angle) { m_refresh->setIcon(ringIcon(m_refresh->iconSize(), angle.toDouble())); });
    scannerColumn->addLayout(scannerRow);
    auto* banner = new QFrame(scannerBody);
    banner->setObjectName(QStringLiteral("noScannerBanner"));
    // The selectors name the frame's object name, so the background and rounding apply to the
    // banner itself and only the text colour reaches the labels inside.
    banner->setStyleSheet(
        QStringLiteral(
            "#noScannerBanner { background: %1; border-radius: 12px; } #noScannerBanner QLabel { color: %2; }")
            .arg(colors.errorContainer.name(), colors.onErrorContainer.name()));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->addWidget(new icons::IconView(QStringLiteral("error_outline"), 22, colors.error, banner));
    auto* bannerTexts = new QVBoxLayout;
    m_noScannerTitle = textLabel(QStringLiteral("Nie znaleziono skanera"), "titleSmall", banner);
    bannerTexts->addWidget(m_noScannerTitle);
    m_noScannerText = textLabel(QStringLiteral("Sprawdź połączenie urządzenia i odśwież listę."), "bodySmall", banner);
    bannerTexts->addWidget(m_noScannerText);
    bannerRow->addLayout(bannerTexts, 1);
    // Title and text set above are starting values; render() rewrites both and decides whether the
    // banner is visible.
    m_noScanner = banner;
    scannerColumn->addWidget(banner);
    addStep(1, QStringLiteral("Skaner"), QStringLiteral("Urządzenie, z którego pobierzemy dokumenty."), scannerBody);

    // Step 2: unit.
    auto* josHolder = new QWidget;
    auto* josHolderColumn = new QVBoxLayout(josHolder);
    josHolderColumn->setContentsMargins(0, 0, 0, 0);
    m_josBody = new QWidget(josHolder);
    auto* josColumn = new QVBoxLayout(m_josBody);
    josColumn->setContentsMargins(0, 0, 0, 0);
    josColumn->addWidget(labelRow(QStringLiteral("Wybierz jednostkę"), QStringLiteral("Wymagane"), m_josBody));
    // The page order is fixed by the order of adding: 0 is loading, 1 is the failure, 2 is the
    // drop-down. render() switches by these numbers, so a new page must not be put in front of
    // them.
    m_josStack = new QStackedWidget(m_josBody);
    m_josStack->setObjectName(QStringLiteral("josSelectionDropdown"));
    auto* loading = new QWidget;
    auto* loadingRow = new QHBoxLayout(loading);
    loadingRow->setContentsMargins(8, 8, 8, 8);
    loadingRow->addWidget(new theme::Spinner(18, loading));
    loadingRow->addWidget(textLabel(QStringLiteral("Ładowanie..."), "bodyMedium", loading), 1);
    m_josStack->addWidget(loading);
    auto* failed = new QFrame;
    failed->setObjectName(QStringLiteral("josFailed"));
    failed->setStyleSheet(
        QStringLiteral("#josFailed { background: %1; border-radius: 8px; } #josFailed QLabel { color: %2; }")
            .arg(colors.errorContainer.name(), colors.onErrorContainer.name()));
    auto* failedRow = new QHBoxLayout(failed);
    failedRow->setContentsMargins(8, 8, 8, 8);
    failedRow->addWidget(new icons::IconView(QStringLiteral("error_outline"), 20, colors.error, failed));
    auto* errorText = new ClickableLabel(QStringLiteral("Błąd ładowania"), failed);
    errorText->setTextFormat(Qt::PlainText);
    errorText->setCursor(Qt::PointingHandCursor);
    // Turns the stored loading failure into a notice. If the options have recovered in the
    // meantime, or are not available, the click does nothing.
    errorText->onClick = [this] {
        try {
            const auto options = m_options.get();
            if (!options || !options->state().hasError())
                return;
            AppErrorPtr error;
            try {
                // Rethrowing is how the type behind the stored exception pointer is found. An
                // AppError is cloned so that it outlives the handler; anything else is wrapped as
                // an UnexpectedError with its description and a stack trace.
                std::rethrow_exception(options->state().error());
            } catch (const AppError& appError) {
                error = appError.clone();
            } catch (...) {
                error = std::make_shared<UnexpectedError>(describeException(std::current_exception()),
                                                          std::current_exception(), StackTrace::capture());
            }
            m_container.read(notices::appNoticesProvider)->showError(error);
        } catch (...) {
        }
    };
    m_josError = errorText;
    failedRow->addWidget(errorText, 1);
    m_josStack->addWidget(failed);
    m_jos = new QComboBox;
    m_jos->setObjectName(QStringLiteral("josDropdown"));
    // A text field over the list: typing narrows the entries to the names holding the typed text.
    m_jos->setEditable(true);
    // Typed text does not become an entry of its own. The list therefore holds just the loaded
    // units, which the comparison in render() relies on.
    m_jos->setInsertPolicy(QComboBox::NoInsert);
    m_jos->lineEdit()->setPlaceholderText(QStringLiteral("Wybierz jednostkę organizacyjną"));
    // The completer works on the drop-down's own model, so it follows the entries when render()
    // refills them. Matching ignores case and accepts the text anywhere: "kad" finds a name with
    // "Kadry" in the middle.
    auto* josFilter = new QCompleter(m_jos->model(), m_jos);
    josFilter->setCompletionMode(QCompleter::PopupCompletion);
    josFilter->setFilterMode(Qt::MatchContains);
    josFilter->setCaseSensitivity(Qt::CaseInsensitive);
    m_jos->setCompleter(josFilter);
    m_josStack->addWidget(m_jos);
    josColumn->addWidget(m_josStack);
    m_josMessage =
        textLabel(QStringLiteral("Wybierz jednostkę organizacyjną, aby rozpocząć skanowanie."), "bodySmall", m_josBody);
    m_josMessage->setObjectName(QStringLiteral("josMessage"));
    josColumn->addWidget(m_josMessage);
    josHolderColumn->addWidget(m_josBody);
    auto* noteText =
        textLabel(QStringLiteral("Konto nie używa jednostek — wyniki trafią do wspólnej puli „Bez jednostki\"."),
                  "bodyMedium");
    noteText->setWordWrap(true);
    // The note label has no parent yet; iconText() attaches it to its row.
    m_allJosNote = iconText(QStringLiteral("info_outline"), colors.primary, noteText, josHolder);
    m_allJosNote->setObjectName(QStringLiteral("allJosNote"));
    josHolderColumn->addWidget(m_allJosNote);
    addStep(2, QStringLiteral("Jednostka organizacyjna"),
            QStringLiteral("Wyniki zostaną przypisane do wybranej jednostki."), josHolder);

    // Step 3: completion date.
    auto* dateBody = new QWidget;
    auto* dateColumn = new QVBoxLayout(dateBody);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    dateColumn->addWidget(labelRow(QStringLiteral("Wybierz datę"), QStringLiteral("Wymagane"), dateBody));
    auto* dateRow = new QHBoxLayout;
    m_dateField = new QPushButton(dateBody);
    m_dateField->setObjectName(QStringLiteral("completionDateField"));
    m_dateField->setIcon(icons::icon(u"calendar_today", colors.onSurfaceVariant));
    m_dateField->setStyleSheet(QStringLiteral("text-align: left;"));
    dateRow->addWidget(m_dateField, 1);
    m_clearDate = new QToolButton(dateBody);
    m_clearDate->setObjectName(QStringLiteral("clearDateButton"));
    m_clearDate->setIcon(icons::icon(u"close", colors.onSurfaceVariant));
    m_clearDate->setToolTip(QStringLiteral("Wyczyść datę"));
    m_clearDate->setAutoRaise(true);
    dateRow->addWidget(m_clearDate);
    m_today = new QPushButton(QStringLiteral("Ustaw na dziś"), dateBody);
    m_today->setObjectName(QStringLiteral("todayButton"));
    m_today->setIcon(icons::icon(u"today", colors.primary));
    dateRow->addWidget(m_today);
    dateColumn->addLayout(dateRow);
    addStep(3, QStringLiteral("Data wypełnienia"),
            QStringLiteral("Dokumenty bez daty nie pojawiają się w podsumowaniach."), dateBody);
    // First in the layout, so this is index 0 and takes the 115 share when the page is wide.
    m_sides->addWidget(steps);

    // Action panel.
    auto* action = new Panel(nullptr, true);
    m_actionPanel = action;
    action->setObjectName(QStringLiteral("scanPanel"));
    auto* actionColumn = new QVBoxLayout(action);
    actionColumn->setContentsMargins(22, 20, 22, 20);
    actionColumn->setSpacing(12);
    auto* visual = new QFrame(action);
    visual->setObjectName(QStringLiteral("scannerVisual"));
    visual->setFixedHeight(155);
    visual->setStyleSheet(QStringLiteral("#scannerVisual { background: %1; border-radius: 18px; }")
                              .arg(colors.surfaceContainerLow.name()));
    auto* visualColumn = new QVBoxLayout(visual);
    m_visualIcon = new icons::IconView(QStringLiteral("document_scanner"), 64, colors.onSurfaceVariant, visual);
    visualColumn->addWidget(m_visualIcon, 0, Qt::AlignHCenter);
    m_visualText = textLabel(QString(), "titleSmall", visual);
    m_visualText->setObjectName(QStringLiteral("scannerVisualText"));
    visualColumn->addWidget(m_visualText, 0, Qt::AlignHCenter);
    actionColumn->addWidget(visual);
    const QString captions[3] = {QStringLiteral("Skaner"), QStringLiteral("Jednostka"), QStringLiteral("Data")};
    // The three summary lines follow the order of the steps: 0 is the scanner, 1 the unit and 2
    // the date. render() fills them by the same indexes.
    for (int i = 0; i < 3; ++i) {
        actionColumn->addWidget(textLabel(captions[i], "labelSmall", action));
        m_summary[i] = new theme::ElidedLabel(QString(), "bodyMedium", 1, action);
        m_summary[i]->setObjectName(QStringLiteral("summaryValue%1").arg(i));
        actionColumn->addWidget(m_summary[i]);
    }
    m_start = new QPushButton(QStringLiteral("Rozpocznij skanowanie"), action);
    m_start->setObjectName(QStringLiteral("startScanningButton"));
    m_start->setProperty("variant", QStringLiteral("filled"));
    m_start->setIcon(icons::icon(u"document_scanner", Qt::white));
    m_start->setFixedHeight(56);
    // A soft glow in the primary colour (18 %) while the start is possible.
    auto* glow = new QGraphicsDropShadowEffect(m_start);
    QColor glowColour = colors.primary;
    glowColour.setAlphaF(0.18);
    glow->setColor(glowColour);
    glow->setBlurRadius(18);
    glow->setOffset(0, 6);
    // Starts switched off and follows the button's enabled state in render(), which reaches the
    // effect through the button and so needs it to be installed here.
    glow->setEnabled(false);
    m_start->setGraphicsEffect(glow);
    actionColumn->addWidget(m_start);
    m_startHint = textLabel(QStringLiteral("Wybierz działający skaner, jednostkę organizacyjną i datę wypełnienia."),
                            "bodySmall", action);
    m_startHint->setAlignment(Qt::AlignCenter);
    m_startHint->setWordWrap(true);
    actionColumn->addWidget(m_startHint);

    // Groups the import controls in one widget so that render() can hide them all, divider
    // included, when the developer mode is off.
    m_localImport = new QWidget(action);
    m_localImport->setObjectName(QStringLiteral("localImportEntry"));
    auto* importColumn = new QVBoxLayout(m_localImport);
    importColumn->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(m_localImport);
    line->setProperty("divider", true);
    importColumn->addWidget(line);
    importColumn->addWidget(iconText(QStringLiteral("construction"), colors.onSurfaceVariant,
                                     textLabel(QStringLiteral("Tryb deweloperski"), "labelLarge"), m_localImport));
    m_importFiles = new QPushButton(QStringLiteral("Wczytaj skany z plików"), m_localImport);
    m_importFiles->setObjectName(QStringLiteral("importFilesButton"));
    m_importFolder = new QPushButton(QStringLiteral("Wczytaj skany z folderu"), m_localImport);
    m_importFolder->setObjectName(QStringLiteral("importFolderButton"));
    importColumn->addWidget(m_importFiles);
    importColumn->addWidget(m_importFolder);
    auto* importNote =
        textLabel(QStringLiteral("PDF, PNG lub JPG — bez skanera. Wyniki trafiają tam gdzie zwykłe skany. "
                                 "Import folderu nie obejmuje podfolderów."),
                  "bodySmall", m_localImport);
    importNote->setAlignment(Qt::AlignCenter);
    importNote->setWordWrap(true);
    importColumn->addWidget(importNote);
    actionColumn->addWidget(m_localImport);

    m_browse = new QPushButton(QStringLiteral("Przeglądaj skany z tej sesji"), action);
    m_browse->setObjectName(QStringLiteral("browseScansButton"));
    m_browse->setProperty("variant", QStringLiteral("text"));
    m_browse->setIcon(icons::icon(u"grid_view", colors.primary));
    actionColumn->addWidget(m_browse);
    m_timer = new SessionTimer(notifier, action);
    actionColumn->addWidget(m_timer);
    m_sides->addWidget(action);
    // Possible only now that both panels are in the layout. Later size changes repeat it through
    // SidesHost::resizeEvent().
    sides->apply(sides->width());
    column->addStretch(1);

    // Operations.
    connect(m_scanners, &QComboBox::activated, this, [this](int index) {
        if (!m_notifier || index < 0)
            return;
        m_notifier->selectScanner(ScannerItem{m_scanners->itemData(index).toString(), m_scanners->itemText(index)});
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The list object is fetched at the time of the click, so a press reaches the current one
        // even if it has been replaced since construction.
        if (const auto list = m_scannerList.get())
            list->refresh();
    });
    connect(m_jos, &QComboBox::activated, this, [this](int index) {
        if (!m_notifier || index < 0)
            return;
        m_notifier->selectJos(JosItem{m_jos->itemData(index).toString(), m_jos->itemText(index)});
    });
    connect(m_dateField, &QPushButton::clicked, this, &ScanConfigView::openDateDialog);
    connect(m_clearDate, &QToolButton::clicked, this, [this] {
        if (m_notifier)
            m_notifier->clearCompletionDate();
    });
    connect(m_today, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            m_notifier->selectCompletionDate(todayAtMidnight());
    });
    // The returned value is dropped on purpose, since the page takes what it shows from the
    // notifier's state. The button is enabled only while render() finds the conditions met.
    connect(m_start, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            (void)m_notifier->startScanning();
    });
    connect(m_importFiles, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            (void)m_notifier->startLocalFileImport(false);
    });
    // The flag is the sole difference between the two import buttons: true for a folder, false for
    // single files.
    connect(m_importFolder, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            (void)m_notifier->startLocalFileImport(true);
    });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        if (m_notifier)
            m_notifier->showScanList(ScanCategory::scanned);
    });

    // Two levels are observed: this callback handles a change reported by the subscription and
    // moves the signal connection to the current object, while that object's changed signal
    // reports new contents. The selection is corrected before drawing so that render() does not
    // show a device that has gone.
    m_scannerList = container.watch(scannersProvider, this, [this] {
        connectScanners();
        keepScannerValid();
        render();
    });
    m_options = container.watch(scanJosOptionsProvider, this, [this] {
        connectOptions();
        render();
    });
    m_devMode = container.watch(devModeProvider);
    // If the developer mode cannot be read, the page is still built; render() then treats the mode
    // as off.
    try {
        m_connections.append(connect(m_devMode.get().get(), &DevMode::changed, this, &ScanConfigView::render));
    } catch (...) {
    }
    m_connections.append(connect(notifier, &ScanningUiNotifier::changed, this, &ScanConfigView::render));
    // Sets up by hand what the callbacks above do later, so that the page is complete before the
    // first change arrives.
    connectScanners();
    connectOptions();
    keepScannerValid();
    render();
}

bool ScanConfigView::refreshShowsRing() const
{
    return m_refreshRing->state() == QAbstractAnimation::Running;
}

// Qt would cut these connections in the QObject base destructor, but by then this class's members
// are already destroyed. Disconnecting first keeps a late signal from running render() on them.
ScanConfigView::~ScanConfigView()
{
    for (const auto& connection : m_connections)
        disconnect(connection);
    disconnect(m_scannerConnection);
    disconnect(m_optionsConnection);
}

void ScanConfigView::connectScanners()
{
    // Drops the previous connection first, so repeated calls do not stack up and run the handler
    // several times per change. If get() throws, no connection is left until the next call.
    disconnect(m_scannerConnection);
    try {
        const auto list = m_scannerList.get();
        m_scannerConnection = connect(list.get(), &di::AsyncStateHolder::changed, this, [this] {
            keepScannerValid();
            render();
        });
    } catch (...) {
    }
}

// Works like connectScanners(), but a change here needs only a redraw, as no unit is chosen or
// dropped automatically.
void ScanConfigView::connectOptions()
{
    disconnect(m_optionsConnection);
    try {
        const auto options = m_options.get();
        m_optionsConnection = connect(options.get(), &di::AsyncStateHolder::changed, this, &ScanConfigView::render);
    } catch (...) {
    }
}

// Keeps the selected scanner among the listed ones. With A and B listed, a selected B stays, while
// a selected C or no selection becomes A. With an empty list a selection is cleared.
void ScanConfigView::keepScannerValid()
{
    if (!m_notifier)
        return;
    const QList<ScannerItem>* list = nullptr;
    // The list pointer below refers into this object's state, so the shared pointer has to stay
    // alive until the function ends.
    std::shared_ptr<ScannerListNotifier> holder;
    try {
        holder = m_scannerList.get();
        list = holder ? holder->state().lastValue() : nullptr;
    } catch (...) {
        return;
    }
    // No list known yet is different from an empty list: here the selection is left as it is.
    if (list == nullptr)
        return;
    const auto& selected = m_notifier->state().selectedScanner;
    if (!list->isEmpty() && (!selected || !list->contains(*selected)))
        m_notifier->selectScanner(list->first());
    else if (list->isEmpty() && selected)
        m_notifier->selectScanner(std::nullopt);
}

// Answers true while the options are loading, failed or unreadable. A unit thus stays required
// until loaded options state that the account has none, and scanning cannot start early without
// one.
bool ScanConfigView::hasOwnJos() const
{
    try {
        if (const auto options = m_options.get()) {
            if (const JosOptions* value = options->state().value())
                return value->hasOwnJos;
        }
    } catch (...) {
    }
    return true;
}

void ScanConfigView::openDateDialog()
{
    // A second click while a dialog is registered opens nothing.
    if (m_dateDialog || !m_notifier)
        return;
    const auto& selected = m_notifier->state().selectedCompletionDate;
    // Opens on the date already chosen, or on today if there is none.
    auto* dialog = new CompletionDateDialog(selected ? selected->date() : QDate::currentDate(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dateDialog = dialog;
    // Closing defers the deletion to the event loop, so the dialog can still be read in this
    // handler. A cancelled dialog does not come here and leaves the date unchanged.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (m_notifier && dialog->chosen().isValid())
            m_notifier->selectCompletionDate(QDateTime(dialog->chosen(), QTime(0, 0)));
    });
    // Returns at once instead of waiting for an answer, which is why the result is handled through
    // the accepted signal.
    dialog->open();
}

void ScanConfigView::resizeEvent(QResizeEvent* event)
{
    // Nothing to adapt here: the switch between one and two columns belongs to SidesHost, which
    // reacts to its own width.
    QWidget::resizeEvent(event);
}

// Redraws the whole page from the notifier's state, the scanner list, the unit options and the
// developer mode. It may be called at any time and as often as needed, and it changes no
// selection.
void ScanConfigView::render()
{
    if (!m_notifier || m_rendering)
        return;
    // Blocks a nested call caused by a signal raised during the redraw. The flag is cleared on the
    // last line, so a return added in between would stop all later redraws.
    m_rendering = true;
    const auto& state = m_notifier->state();
    const auto& colors = theme::StudioAppTheme::colors();

    // Scanner step.
    di::AsyncValue<QList<ScannerItem>> scanners = di::AsyncValue<QList<ScannerItem>>::loading();
    try {
        if (const auto holder = m_scannerList.get())
            scanners = holder->state();
    } catch (...) {
        scanners = di::AsyncValue<QList<ScannerItem>>::error(std::current_exception());
    }
    const bool listing = scanners.isLoading();
    // Taken from the last known value whatever the current status is, so devices already known can
    // stay visible, though disabled, while a new listing runs.
    const QList<ScannerItem> list = scanners.lastValue() ? *scanners.lastValue() : QList<ScannerItem>();
    {
        // Clearing and refilling would otherwise announce passing index changes that no user made.
        const QSignalBlocker block(m_scanners);
        m_scanners->clear();
        for (const ScannerItem& item : list)
            m_scanners->addItem(item.name, item.id);
        // An id missing from the list gives -1, which shows the placeholder. The index is set
        // explicitly because adding to an empty drop-down can select the first entry by itself.
        const int index = state.selectedScanner ? m_scanners->findData(state.selectedScanner->id) : -1;
        m_scanners->setCurrentIndex(index);
        m_scanners->setPlaceholderText(listing          ? QStringLiteral("Wyszukiwanie urządzeń...")
                                       : list.isEmpty() ? QStringLiteral("Brak urządzeń")
                                                        : QStringLiteral("Wybierz skaner"));
        m_scanners->setObjectName(QStringLiteral("scanner-dropdown-")
                                  + (state.selectedScanner ? state.selectedScanner->id : QString()));
    }
    m_scanners->setEnabled(!listing && !list.isEmpty());
    // An empty list counts as "no scanner" only once the listing has ended. An error counts even
    // if older devices are still listed, so the banner can appear above a usable drop-down.
    const bool noScanner = (!listing && list.isEmpty()) || scanners.hasError();
    theme::setStyleProperty(m_scanners, "error", noScanner);
    m_noScanner->setVisible(noScanner);
    // A helper that cannot run is a broken installation, not a missing device: say so.
    QString bannerTitle = QStringLiteral("Nie znaleziono skanera");
    QString bannerText = QStringLiteral("Sprawdź połączenie urządzenia i odśwież listę.");
    // Only a ScannerHelperError replaces the texts; other failures keep the general advice about
    // the connection.
    if (scanners.hasError()) {
        try {
            std::rethrow_exception(scanners.error());
        } catch (const ScannerHelperError& error) {
            bannerTitle = QStringLiteral("Obsługa skanerów nie działa");
            bannerText = error.displayMessage();
        } catch (...) {
        }
    }
    m_noScannerTitle->setText(bannerTitle);
    m_noScannerText->setText(bannerText);
    m_refresh->setEnabled(!listing);
    // Acts only when the listing starts or ends. A redraw in the middle of a listing would
    // otherwise put the ring back to angle 0 and make it jerk.
    if (listing && m_refreshRing->state() != QAbstractAnimation::Running) {
        m_refresh->setIcon(ringIcon(m_refresh->iconSize(), 0));
        m_refreshRing->start();
    } else if (!listing && m_refreshRing->state() == QAbstractAnimation::Running) {
        // Stopped before the icon is restored, so that no further animation step can paint the
        // ring over it.
        m_refreshRing->stop();
        m_refresh->setIcon(icons::icon(u"refresh", colors.primary));
    }

    // Unit step.
    const bool ownJos = hasOwnJos();
    // An account without units is ready with nothing selected; otherwise a selection is required.
    const bool unitReady = state.selectedJos.has_value() || !ownJos;
    m_josBody->setVisible(ownJos);
    m_allJosNote->setVisible(!ownJos);
    di::AsyncValue<JosOptions> options = di::AsyncValue<JosOptions>::loading();
    try {
        if (const auto holder = m_options.get())
            options = holder->state();
    } catch (...) {
        options = di::AsyncValue<JosOptions>::error(std::current_exception());
    }
    if (options.hasValue()) {
        m_josStack->setCurrentIndex(2);
        const QSignalBlocker block(m_jos);
        const QList<JosItem>& items = options.value()->items;
        // Compares count, ids and names in order and stops at the first difference, so an
        // unchanged list is not rebuilt and the open field is left alone.
        bool sameItems = m_jos->count() == items.size();
        for (int i = 0; sameItems && i < items.size(); ++i)
            sameItems = m_jos->itemData(i).toString() == items[i].id && m_jos->itemText(i) == items[i].name;
        // m_shownJos holds the choice last written into the field. If the user has typed "kad" and
        // a scanner event causes a redraw, list and choice are both unchanged and the typed text
        // survives.
        const std::optional<QString> selected =
            state.selectedJos ? std::optional<QString>(state.selectedJos->id) : std::nullopt;
        // The field's text is the user's while they type: it follows only a new list or a new choice.
        if (!sameItems || selected != m_shownJos) {
            if (!sameItems) {
                m_jos->clear();
                for (const JosItem& item : items)
                    m_jos->addItem(item.name, item.id);
            }
            m_jos->setCurrentIndex(selected ? m_jos->findData(*selected) : -1);
            // Sets the text separately because the index may already be -1 and then changes
            // nothing, leaving half-typed text behind. A choice missing from the new list also
            // empties the field.
            m_jos->setEditText(selected && m_jos->currentIndex() >= 0 ? m_jos->currentText() : QString());
            m_jos->lineEdit()->deselect();
            m_shownJos = selected;
        }
    } else {
        m_josStack->setCurrentIndex(options.hasError() ? 1 : 0);
    }
    // The message lies inside m_josBody, so it stays hidden for accounts without units even though
    // nothing is selected there.
    m_josMessage->setVisible(!state.selectedJos);

    // Date step.
    if (state.selectedCompletionDate) {
        m_dateField->setText(formatDate(*state.selectedCompletionDate));
        m_dateField->setStyleSheet(QStringLiteral("text-align: left;"));
    } else {
        m_dateField->setText(QStringLiteral("Wybierz datę"));
        // A new style sheet replaces the old one completely, so the left alignment has to be
        // repeated in both branches.
        m_dateField->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(colors.onSurfaceVariant.name()));
    }
    m_clearDate->setVisible(state.selectedCompletionDate.has_value());

    m_badges[0]->setDone(state.selectedScanner.has_value());
    m_badges[1]->setDone(unitReady);
    m_badges[2]->setDone(state.selectedCompletionDate.has_value());

    // Action panel.
    const bool canStart = unitReady && state.selectedScanner && state.selectedCompletionDate && !state.isScanning;
    // Leaves out the scanner, unlike canStart. With a unit and a date but no device, the import
    // buttons work while the start button stays disabled and its hint visible.
    const bool canImport = unitReady && state.selectedCompletionDate && !state.isScanning;
    // The member is declared with a more general type; the constructor stores an IconView in it,
    // which makes this cast valid.
    auto* visualIcon = static_cast<icons::IconView*>(m_visualIcon);
    if (canStart) {
        m_visualText->setText(QStringLiteral("Gotowy do skanowania"));
        m_visualText->setStyleSheet(QStringLiteral("color: %1;").arg(colors::green.name()));
        visualIcon->setColor(colors::green);
    } else {
        m_visualText->setText(QStringLiteral("Uzupełnij ustawienia"));
        m_visualText->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
        visualIcon->setColor(colors.onSurfaceVariant);
    }
    const QString none = QStringLiteral("Nie wybrano");
    m_summary[0]->setText(state.selectedScanner ? state.selectedScanner->name : none);
    // A chosen unit's name comes first. Without one, accounts with units read "Nie wybrano" and
    // accounts without them "Bez jednostki", since for those nothing is left to choose.
    m_summary[1]->setText(state.selectedJos ? state.selectedJos->name
                          : ownJos          ? none
                                            : QStringLiteral("Bez jednostki"));
    m_summary[2]->setText(state.selectedCompletionDate ? formatDate(*state.selectedCompletionDate) : none);
    m_start->setEnabled(canStart);
    m_start->graphicsEffect()->setEnabled(canStart);
    m_startHint->setVisible(!canStart);
    // Stays false if the mode cannot be read, which keeps the import section hidden.
    bool devMode = false;
    try {
        devMode = m_devMode.get()->state();
    } catch (...) {
    }
    m_localImport->setVisible(devMode);
    m_importFiles->setEnabled(canImport);
    m_importFolder->setEnabled(canImport);
    // The button appears once the session holds at least one scan.
    m_browse->setVisible(!state.scans.isEmpty());
    m_rendering = false;
}

} // namespace veskar::scanning
