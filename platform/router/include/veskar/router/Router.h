#pragma once

#include "veskar/router/RouteTable.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QStackedLayout;

namespace veskar::router {

/// Implemented by a page that must act when it leaves the stack; the router tells it while the page
/// still exists, before it is deleted. Being popped (pop(), the back actions) and being dropped with
/// the whole stack (go(), a redirect) are told apart: a page that saves the user's work on the way
/// back must not save it again when a page above it moves on elsewhere.
class RoutePage
{
public:
    virtual ~RoutePage() = default;
    virtual void routePopped() = 0;
    virtual void routeDropped() {}
};

/// Called once when a pushed page leaves the stack.
using PoppedCallback = std::function<void()>;

/// The view that shows the page of the current location, with a stack of pages for push and
/// pop. Every navigation runs the redirects; refresh() runs them again for the current location,
/// for example when the session changes. Navigations asked for while one is being built (from a
/// builder or a redirect) run after it, in order.
class Router : public QWidget
{
    Q_OBJECT
public:
    /// Shows the initial location at once. Throws std::invalid_argument for a malformed table.
    explicit Router(RouterConfig config, QWidget* parent = nullptr);
    ~Router() override;

    /// The router showing widget, searched up its parents; null when there is none.
    [[nodiscard]] static Router* of(const QWidget* widget);

    /// Replaces the whole stack with the page of location. Going to the location already shown
    /// alone, without an argument, keeps its page.
    void go(const QString& location, std::any argument = {});
    /// Puts the page of location on top of the stack; onPopped runs once when that page leaves the
    /// stack again (popped, or dropped by go()), not when the router itself is destroyed.
    void push(const QString& location, std::any argument = {}, PoppedCallback onPopped = {});
    void goNamed(const QString& name, const PathParameters& pathParameters = {},
                 const QueryParameters& queryParameters = {}, std::any argument = {});
    void pushNamed(const QString& name, const PathParameters& pathParameters = {},
                   const QueryParameters& queryParameters = {}, std::any argument = {}, PoppedCallback onPopped = {});
    /// Removes the top page and shows the one below; false (and nothing happens) on the last page
    /// or while a leave guard reports busy.
    bool pop();
    /// The system's back action (Escape, the Back key, the mouse's back button): pops when it can.
    bool back();

    /// While isBusy answers true, pop(), go() and the back actions do nothing. The guard ends with
    /// its owner (usually the page that installs it).
    void installLeaveGuard(QObject* owner, std::function<bool()> isBusy);
    [[nodiscard]] bool isLeavingBlocked() const;
    [[nodiscard]] bool canPop() const;

    [[nodiscard]] QString namedLocation(const QString& name, const PathParameters& pathParameters = {},
                                        const QueryParameters& queryParameters = {}) const;

    /// The state of the page on top.
    [[nodiscard]] const RouteState& currentState() const;
    [[nodiscard]] QString location() const { return currentState().location; }
    [[nodiscard]] int stackSize() const { return static_cast<int>(m_stack.size()); }
    /// The page widget on top (inside its shell's frame when it has one).
    [[nodiscard]] QWidget* currentPage() const;

public slots:
    /// Runs the redirects again for the current location; a redirect replaces the stack.
    void refresh();

signals:
    /// The page on top changed.
    void navigated(const QString& location);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct LeaveGuard
    {
        QPointer<QObject> owner;
        std::function<bool()> isBusy;
    };

    struct Entry;

    void perform(std::function<void()> operation);
    [[nodiscard]] bool isShownAlone(const RouteState& state) const;
    [[nodiscard]] std::unique_ptr<Entry> build(RouteTable::Resolution resolution);
    void replaceStack(RouteTable::Resolution resolution);
    void pushEntry(RouteTable::Resolution resolution, PoppedCallback onPopped);
    void showTop();
    void discard(Entry& entry, bool popped);

    RouteTable m_table;
    QStackedLayout* m_layout = nullptr;
    std::vector<std::unique_ptr<Entry>> m_stack;
    std::deque<std::function<void()>> m_pending;
    std::vector<LeaveGuard> m_guards;
    bool m_busy = false;
};

} // namespace veskar::router
