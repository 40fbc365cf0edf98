#pragma once

// The unit filter of one chart: an "all units" switch, a trigger opening a multi-select menu of the
// units in a floating layer, and removable chips of the chosen units. The control changes nothing
// itself; it calls the chart's four actions.

#include "features/survey_results/ResultsWiring.h"
#include "features/survey_results/presentation/OverlayLayer.h"

#include <veskar/di/Container.h>

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace veskar::theme {
class FlowLayout;
class Spinner;
class ToggleSwitch;
} // namespace veskar::theme

namespace veskar::results {

/// One chart's unit actions, bound to its id.
struct JosFilterActions
{
    std::function<void(const JosFilterItem&)> toggle;
    std::function<void()> selectAll;
    std::function<void()> clear;
    std::function<void(const JosFilterItem&)> remove;
};

/// The menu's box: "Zaznacz wszystkie", "Wyczyść" and a ticked row per unit with a uid.
class JosDropdownMenu : public QFrame
{
    Q_OBJECT
public:
    explicit JosDropdownMenu(QWidget* parent = nullptr);
    void setInputs(const QList<JosFilterItem>& units, const JosFilterSet& filters);

signals:
    void toggled(const JosFilterItem& item);
    void selectAllRequested();
    void clearRequested();

private:
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;
};

class JosFilterDropdown : public QWidget
{
    Q_OBJECT
public:
    explicit JosFilterDropdown(JosFilterActions actions, QWidget* parent = nullptr);
    ~JosFilterDropdown() override;

    /// New inputs from the owner; they end a manual "all units off" that changed nothing.
    void setInputs(const QList<JosFilterItem>& options, const JosFilterSet& filters, bool busy);

    bool isAllSelected() const;
    bool shouldShowChips() const;
    QString selectedFiltersLabel() const;

    theme::ToggleSwitch* allSwitch() const { return m_switch; }
    QPushButton* trigger() const { return m_trigger; }
    bool isOpen() const { return m_layer != nullptr; }
    JosDropdownMenu* menu() const { return m_menu; }
    void toggleMenu();
    void closeMenu();

private:
    void refresh();
    void showMenu();
    void refreshMenu();

    JosFilterActions m_actions;
    QList<JosFilterItem> m_options;
    JosFilterSet m_filters;
    bool m_busy = false;
    bool m_manual = false;
    bool m_menuRefreshPending = false;
    theme::ToggleSwitch* m_switch = nullptr;
    theme::Spinner* m_spinner = nullptr;
    QPushButton* m_trigger = nullptr;
    QLabel* m_triggerText = nullptr;
    QWidget* m_chips = nullptr;
    theme::FlowLayout* m_chipLayout = nullptr;
    QPointer<OverlayLayer> m_layer;
    QPointer<JosDropdownMenu> m_menu;
};

/// The unit filter of a chart: with the page's own unit options directly, or for a chart of another
/// survey after loading that survey's units (a spinner meanwhile, the failure's text on failure).
class ChartJosFilter : public QWidget
{
    Q_OBJECT
public:
    ChartJosFilter(di::Container& container, JosFilterActions actions, QWidget* parent = nullptr);

    /// `ownShortUid` set: the units of that survey are loaded here and `options` is not used.
    void setInputs(std::optional<QString> ownShortUid, const QList<JosFilterItem>& options, const JosFilterSet& filters,
                   bool busy);
    JosFilterDropdown* dropdown() const { return m_dropdown; }
    QLabel* errorLabel() const { return m_error; }

private:
    void refresh();

    di::Container& m_container;
    std::optional<QString> m_shortUid;
    QList<JosFilterItem> m_options;
    JosFilterSet m_filters;
    bool m_busy = false;
    di::Subscription<JosOptionsNotifier> m_units;
    JosFilterDropdown* m_dropdown = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace veskar::results
