/*
 * Lets the user narrow results to chosen units: a switch for all units, a trigger that opens a
 * checkbox menu on an overlay layer, and one removable chip per chosen unit. Clicks do not edit
 * the filter set here; they call the JosFilterActions callbacks, and the owner's answer comes back
 * through setInputs(), which stores it and redraws. The one local state is the switch turned off
 * by hand, which shows the trigger before a unit is chosen. ChartJosFilter wraps the dropdown and
 * can take its options from a watched provider, showing a spinner or an error in its place
 * meanwhile.
 */
#include "features/survey_results/presentation/UnitFilter.h"

#include "core/AppError.h"
#include "features/survey_results/presentation/OverlayLayer.h"
#include "features/survey_results/presentation/ResultsKit.h"
#include "shared/icons/MaterialIcons.h"
#include "shared/theme/AppTheme.h"
#include "shared/theme/ToggleSwitch.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veskar::results {

namespace {

const theme::ColorScheme& colours()
{
    return theme::StudioAppTheme::colors();
}

constexpr int kMenuWidth = 280;
// Upper limit of the menu's height, and the height assumed for placement once the menu widget is
// gone.
constexpr int kMenuHeight = 400;

} // namespace

// ---- menu -------------------------------------------------------------------------------------

JosDropdownMenu::JosDropdownMenu(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("unitMenu"));
    setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the border and background stay on the menu and do not
    // spread to the widgets inside it.
    setStyleSheet(QStringLiteral("#unitMenu { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(colours().surface.name(), colours().outlineVariant.name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);
    // The placement in showMenu() and the eliding of row texts both count on this exact width.
    setFixedWidth(kMenuWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Zaznacz wszystkie"));
    all->setObjectName(QStringLiteral("unitSelectAll"));
    all->setFlat(true);
    auto* clear = new QPushButton(QStringLiteral("Wyczyść"));
    clear->setObjectName(QStringLiteral("unitClear"));
    clear->setFlat(true);
    row->addWidget(all);
    row->addStretch();
    row->addWidget(clear);
    layout->addLayout(row);
    connect(all, &QPushButton::clicked, this, &JosDropdownMenu::selectAllRequested);
    connect(clear, &QPushButton::clicked, this, &JosDropdownMenu::clearRequested);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colours().outlineVariant.name()));
    layout->addWidget(line);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll);
}

// Builds a new set of rows on each call and swaps it into the scroll area, so no check state
// survives from earlier rows; it comes from the filters alone. Items without a uid, such as the
// all-units item, get no row.
void JosDropdownMenu::setInputs(const QList<JosFilterItem>& units, const JosFilterSet& filters)
{
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("unitRows"));
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(0);
    int height = 0;
    for (const JosFilterItem& unit : units) {
        if (!unit.uid)
            continue;
        auto* box = new QCheckBox;
        box->setObjectName(QStringLiteral("unitRow"));
        // Leaves 280 - 60 = 220 pixels for the name, as the menu never scrolls sideways. The
        // tooltip and accessible name below keep the full text.
        box->setText(buttonText(box->fontMetrics().elidedText(unit.displayName, Qt::ElideRight, kMenuWidth - 60)));
        box->setToolTip(theme::plainToolTip(unit.displayName));
        box->setAccessibleName(unit.displayName);
        box->setChecked(filters.contains(unit));
        // Listens to clicked, which only a user's click emits here, and not to a state change made
        // by code. The unit is captured by value because the list it comes from belongs to the
        // caller.
        connect(box, &QCheckBox::clicked, this, [this, unit] { emit toggled(unit); });
        column->addWidget(box);
        height += box->sizeHint().height();
    }
    column->addStretch();
    m_scroll->setWidget(rows); // deletes the previous rows
    // As tall as the rows, up to the box's limit.
    const int chrome = 60;
    // The 60 pixels are set aside for the button row, the line and the margins. Rows of 120 pixels
    // in total give a scroll area of 120 and a menu of 180; rows of 480 give 340 and 400, and the
    // rest is scrolled.
    m_scroll->setFixedHeight(std::min(height, kMenuHeight - chrome));
    setFixedHeight(std::min(height + chrome, kMenuHeight));
}

// ---- dropdown ---------------------------------------------------------------------------------

JosFilterDropdown::JosFilterDropdown(JosFilterActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("josFilterDropdown"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toggleRow = new QHBoxLayout;
    toggleRow->setSpacing(0);
    auto* allText = plainLabel(JosFilterItem::allUnits().displayName, {}, true);
    toggleRow->addWidget(allText, 1);
    m_spinner = new theme::Spinner(16);
    m_spinner->setObjectName(QStringLiteral("unitBusy"));
    toggleRow->addWidget(m_spinner);
    toggleRow->addSpacing(8);
    m_switch = new theme::ToggleSwitch;
    m_switch->setObjectName(QStringLiteral("allUnitsSwitch"));
    m_switch->setAccessibleName(JosFilterItem::allUnits().displayName);
    toggleRow->addWidget(m_switch);
    column->addLayout(toggleRow);
    // Turning the switch on asks the owner to clear the filter; until an answer arrives, refresh()
    // still follows the old m_filters. Turning it off calls no action, since no unit is chosen
    // yet, and only reveals the trigger.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        if (on) {
            m_manual = false;
            refresh();
            if (m_actions.clear)
                m_actions.clear();
        } else {
            m_manual = true;
            refresh();
        }
    });

    column->addSpacing(8);
    m_trigger = new QPushButton;
    m_trigger->setObjectName(QStringLiteral("unitTrigger"));
    m_trigger->setMinimumHeight(36);
    m_trigger->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_trigger->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                 .arg(colours().surfaceContainerHighest.name(), colours().outline.name()));
    auto* inner = new QHBoxLayout(m_trigger);
    inner->setContentsMargins(10, 0, 6, 0);
    m_triggerText = plainLabel({}, QStringLiteral("font-size: 13px;"), false);
    m_triggerText->setObjectName(QStringLiteral("unitTriggerText"));
    // The label and the arrow lie on top of the button, so they must let the mouse through for a
    // click on them to open the menu.
    m_triggerText->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignoring the text's own width keeps a long label from widening the button.
    m_triggerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    inner->addWidget(m_triggerText, 1);
    auto* arrow = new icons::IconView(QStringLiteral("expand_more"), 20, colours().onSurfaceVariant);
    arrow->setObjectName(QStringLiteral("unitArrow"));
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(arrow);
    column->addWidget(m_trigger);
    connect(m_trigger, &QPushButton::clicked, this, &JosFilterDropdown::toggleMenu);

    column->addSpacing(4);
    m_chips = new QWidget;
    m_chips->setObjectName(QStringLiteral("unitChips"));
    m_chipLayout = new theme::FlowLayout(6, 6, m_chips);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);
    refresh();
}

JosFilterDropdown::~JosFilterDropdown()
{
    // The layer is disconnected before it is deleted, so nothing it emits on its way out can call
    // refresh() on a dropdown that is being destroyed.
    if (m_layer) {
        m_layer->disconnect(this);
        delete m_layer.data();
    }
}

void JosFilterDropdown::setInputs(const QList<JosFilterItem>& options, const JosFilterSet& filters, bool busy)
{
    // This must come before the assignments below, as it compares the new filters with the old
    // ones. The rebuild waits for the next turn of the event loop, and the flag merges several
    // changes into one. It then reads the members as they are at that time, and does nothing if
    // the menu has closed.
    if (isOpen() && filters != m_filters && !m_menuRefreshPending) {
        m_menuRefreshPending = true;
        QTimer::singleShot(0, this, [this] {
            m_menuRefreshPending = false;
            refreshMenu();
        });
    }
    m_options = options;
    m_filters = filters;
    m_busy = busy;
    // Inputs from the owner end the manual state, so an empty set puts the switch back on.
    m_manual = false;
    refresh();
}

bool JosFilterDropdown::isAllSelected() const
{
    // The manual state wins over the filters. Otherwise an empty set and a set holding the
    // all-units item both mean that everything is selected.
    if (m_manual)
        return false;
    return m_filters.isEmpty() || m_filters.contains(JosFilterItem::allUnits());
}

bool JosFilterDropdown::shouldShowChips() const
{
    for (const JosFilterItem& item : m_filters) {
        if (item.uid)
            return true;
    }
    return false;
}

QString JosFilterDropdown::selectedFiltersLabel() const
{
    // Counted are the chosen units: the all-units item standing alone means nothing chosen yet.
    int units = 0;
    for (const JosFilterItem& item : m_filters)
        units += item.uid ? 1 : 0;
    // The zero case is what the trigger shows right after the switch is turned off with an empty
    // set; two chosen units give "Wybrano: 2".
    return units == 0 ? QStringLiteral("Wybierz JOS") : QStringLiteral("Wybrano: ") + QString::number(units);
}

// Redraws the whole control from the members, so it has to run after a change to the filters, the
// options, the busy or manual flag, or the open state of the menu.
void JosFilterDropdown::refresh()
{
    const bool all = isAllSelected();
    {
        // setChecked() would emit toggled; the blocker keeps this update from looking like a
        // change made by the user.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(all);
    }
    m_switch->setEnabled(!m_busy);
    m_spinner->setVisible(m_busy);
    m_trigger->setVisible(!all);
    m_trigger->setEnabled(!m_busy);
    // An empty option list counts as still loading, and this text then takes precedence over the
    // number of chosen units.
    const QString label = m_options.isEmpty() ? QStringLiteral("Ładowanie...") : selectedFiltersLabel();
    m_triggerText->setText(label);
    // The visible text sits in a child label and the button has none of its own, so its accessible
    // name has to be set by hand.
    m_trigger->setAccessibleName(label);
    if (auto* arrow = m_trigger->findChild<icons::IconView*>(QStringLiteral("unitArrow")))
        arrow->setGlyph(isOpen() ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));

    // takeAt() hands over the layout item, which is deleted at once. The chip itself is deleted
    // later, because this can run inside the click of its own close button when the owner answers
    // the remove action immediately.
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) {
        if (item->widget() != nullptr)
            item->widget()->deleteLater();
        delete item;
    }
    for (const JosFilterItem& item : m_filters) {
        if (!item.uid)
            continue;
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("unitChip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#unitChip { background: %1; border-radius: 8px; }")
                                .arg(colours().secondaryContainer.name()));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 2, 4, 2);
        row->setSpacing(2);
        row->addWidget(plainLabel(item.displayName, QStringLiteral("font-size: 12px;"), false));
        auto* close = new QToolButton;
        close->setObjectName(QStringLiteral("unitChipRemove"));
        close->setIcon(icons::icon(QStringLiteral("close"), colours().onSecondaryContainer));
        close->setIconSize(QSize(14, 14));
        close->setAutoRaise(true);
        close->setAccessibleName(QStringLiteral("Usuń ") + item.displayName);
        // The chip stays until the owner sends a set without this item; it does not remove itself.
        connect(close, &QToolButton::clicked, this, [this, item] {
            if (m_actions.remove)
                m_actions.remove(item);
        });
        row->addWidget(close);
        m_chipLayout->addWidget(chip);
    }
    m_chips->setVisible(shouldShowChips());

    // A menu whose trigger is gone leaves no invisible layer behind to eat the next click.
    if (all && isOpen())
        closeMenu();
}

void JosFilterDropdown::toggleMenu()
{
    if (isOpen())
        closeMenu();
    else
        showMenu();
}

void JosFilterDropdown::showMenu()
{
    // The trigger is hidden while all units are selected, and then there is nothing to anchor a
    // menu to.
    if (isOpen() || m_trigger->isHidden())
        return;
    // Measured once at opening, so the menu keeps its distance from the trigger even if chips
    // added or removed meanwhile change the control's height.
    const int controlHeight = height();
    auto* menu = new JosDropdownMenu;
    m_menu = menu;
    // The action runs first, so an owner that answers at once has already updated m_filters. If
    // the answer comes later, the rebuild shows the old filters again and undoes the box's own
    // flip until setInputs() is called.
    connect(menu, &JosDropdownMenu::toggled, this, [this](const JosFilterItem& item) {
        if (m_actions.toggle)
            m_actions.toggle(item);
        refreshMenu();
    });
    connect(menu, &JosDropdownMenu::selectAllRequested, this, [this] {
        if (m_actions.selectAll)
            m_actions.selectAll();
        refreshMenu();
    });
    // Clearing can empty the filters and close the menu before the action returns; refreshMenu()
    // then finds m_menu null and does nothing.
    connect(menu, &JosDropdownMenu::clearRequested, this, [this] {
        if (m_actions.clear)
            m_actions.clear();
        refreshMenu();
    });
    // Fills the menu before it is opened, so that its height is already fixed when the placement
    // function reads it.
    menu->setInputs(m_options, m_filters);
    QPointer<JosDropdownMenu> guard = menu;
    m_layer = OverlayLayer::open(m_trigger, menu, [guard, controlHeight](const QRect& anchor, const QSize& layer) {
        // Below the whole control, from the trigger's left edge, inside the window.
        const int height = guard ? guard->height() : kMenuHeight;
        // With the anchor at (700, 100), a control 120 high and a layer 900 wide, the top is 100 +
        // 120 + 4 = 224 and the left edge moves from 700 to 900 - 280 = 620. A layer narrower than
        // the menu gives 0.
        QRect rect(anchor.x(), anchor.y() + controlHeight + 4, kMenuWidth, height);
        rect.moveLeft(std::max(0, std::min(rect.x(), layer.width() - kMenuWidth)));
        return rect;
    });
    // Handles a dismissal that did not start in closeMenu(): the pointers are dropped and the
    // arrow is drawn as closed again.
    connect(m_layer.data(), &OverlayLayer::dismissed, this, [this] {
        m_layer = nullptr;
        m_menu = nullptr;
        refresh();
    });
    refresh();
}

void JosFilterDropdown::refreshMenu()
{
    if (m_menu) {
        m_menu->setInputs(m_options, m_filters);
        // New rows can change the menu's height, so its place is worked out again.
        if (m_layer)
            m_layer->reposition();
    }
}

void JosFilterDropdown::closeMenu()
{
    if (!m_layer)
        return;
    OverlayLayer* layer = m_layer;
    // Both pointers are cleared before refresh() below, which may call closeMenu() again; that
    // call then returns at the check above instead of recursing.
    m_layer = nullptr;
    m_menu = nullptr;
    // Without this, the dismissed handler from showMenu() could run as well and refresh a second
    // time.
    layer->disconnect(this);
    layer->dismiss();
    refresh();
}

// ---- chart filter -----------------------------------------------------------------------------

ChartJosFilter::ChartJosFilter(di::Container& container, JosFilterActions actions, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("chartJosFilter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_dropdown = new JosFilterDropdown(std::move(actions));
    column->addWidget(m_dropdown);
    m_loading = new QWidget;
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setContentsMargins(0, 12, 0, 12);
    loadingLayout->addWidget(new theme::Spinner(20), 0, Qt::AlignCenter);
    column->addWidget(m_loading);
    m_error = plainLabel({}, QStringLiteral("color: %1;").arg(colours().error.name()));
    m_error->setObjectName(QStringLiteral("unitError"));
    column->addWidget(m_error);
}

void ChartJosFilter::setInputs(std::optional<QString> ownShortUid, const QList<JosFilterItem>& options,
                               const JosFilterSet& filters, bool busy)
{
    // The subscription is replaced only when the uid changes, so repeated calls with new filters
    // keep the loaded units. Without a uid nothing is watched, and the options passed in are used.
    if (ownShortUid != m_shortUid) {
        m_shortUid = ownShortUid;
        m_units = {};
        if (m_shortUid) {
            // A signal connection belongs to one holder object, so the callback connects to
            // whichever holder m_units gives at that time. The connect after the call covers the
            // first holder.
            m_units = m_container.watch(josOptionsProvider(*m_shortUid), this, [this] {
                connect(m_units.get().get(), &di::AsyncStateHolder::changed, this, &ChartJosFilter::refresh);
                refresh();
            });
            connect(m_units.get().get(), &di::AsyncStateHolder::changed, this, &ChartJosFilter::refresh);
        }
    }
    m_options = options;
    m_filters = filters;
    m_busy = busy;
    refresh();
}

void ChartJosFilter::refresh()
{
    bool loading = false;
    QString error;
    QList<JosFilterItem> options = m_options;
    if (m_shortUid) {
        const auto& state = m_units.get()->state();
        // The value is checked first, so a state that carries both units and an error still shows
        // the units.
        if (const auto* units = state.value()) {
            options = *units;
        } else if (state.hasError()) {
            error = QStringLiteral("Nie udało się załadować jednostek");
            // Rethrowing is how the type of the stored exception is found. An AppError supplies
            // its own message; for anything else the general text set above remains.
            try {
                std::rethrow_exception(state.error());
            } catch (const AppError& failure) {
                error = failure.displayMessage();
            } catch (...) {
            }
        } else {
            loading = true;
        }
    }
    m_loading->setVisible(loading);
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // Exactly one of the spinner, the error and the dropdown is visible. While the dropdown is
    // hidden it gets no new inputs and keeps its last ones.
    m_dropdown->setVisible(!loading && error.isEmpty());
    if (!loading && error.isEmpty())
        m_dropdown->setInputs(options, m_filters, m_busy);
}

} // namespace veskar::results
