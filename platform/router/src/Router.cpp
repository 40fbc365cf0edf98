/*
 * Keeps a stack of built pages and shows the top one through a stacked layout. Navigations become
 * operations that run one at a time from a queue: the table resolves the location, the page and
 * its frame are built, and then the stack changes and the new top is announced. Calls made from a
 * builder, a redirect, a page's farewell or a slot of the navigated signal join the queue, so they
 * do not change the stack halfway through another operation. Leave guards can hold back going and
 * popping, but not pushing or refreshing.
 */
#include "veskar/router/Router.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedLayout>

#include <utility>

namespace veskar::router {

// One page of the stack. The widget pointers become null when something else deletes the widgets,
// so discard() can tell that there is nothing left to remove.
struct Router::Entry
{
    RouteState state;
    QPointer<QWidget> widget; // the shell's frame, or the page itself
    QPointer<QWidget> page;
    PoppedCallback onPopped;
};

namespace {

QWidget* defaultErrorPage(const RouteState& state)
{
    auto* label = new QLabel(state.location);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Clears a flag however the operation ends, so a throwing builder does not stop navigation.
class BusyScope
{
public:
    // Not copyable, since a copy going out of scope would clear the flag while the operation still
    // runs.
    explicit BusyScope(bool& busy)
        : m_busy(busy)
    {
        m_busy = true;
    }
    ~BusyScope() { m_busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_busy;
};

} // namespace

Router::Router(RouterConfig config, QWidget* parent)
    : QWidget(parent)
    , m_table(std::move(config))
    , m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The first navigated signal goes out here, before the creator of the router can connect to
    // it; location() gives the starting place.
    go(m_table.config().initialLocation);
}

// Defined here because destroying the stack needs the complete Entry type.
Router::~Router() = default;

Router* Router::of(const QWidget* widget)
{
    // Starts at the widget itself, so a router finds itself, and with nested routers the nearest
    // one wins.
    for (QWidget* current = const_cast<QWidget*>(widget); current != nullptr; current = current->parentWidget()) {
        if (auto* router = qobject_cast<Router*>(current))
            return router;
    }
    return nullptr;
}

void Router::go(const QString& location, std::any argument)
{
    // Guards are asked at the time of the call, not when a queued go() gets its turn.
    if (isLeavingBlocked())
        return;
    perform([this, location, argument = std::move(argument)] {
        RouteTable::Resolution resolution = m_table.resolve(location, argument);
        if (isShownAlone(resolution.state))
            return; // the page keeps its state, as when the user taps the active section again
        replaceStack(std::move(resolution));
    });
}

void Router::push(const QString& location, std::any argument, PoppedCallback onPopped)
{
    perform([this, location, argument = std::move(argument), onPopped = std::move(onPopped)]() mutable {
        pushEntry(m_table.resolve(location, argument), std::move(onPopped));
    });
}

// An unknown name or a missing parameter throws here, before anything is queued.
void Router::goNamed(const QString& name, const PathParameters& pathParameters, const QueryParameters& queryParameters,
                     std::any argument)
{
    go(namedLocation(name, pathParameters, queryParameters), std::move(argument));
}

void Router::pushNamed(const QString& name, const PathParameters& pathParameters,
                       const QueryParameters& queryParameters, std::any argument, PoppedCallback onPopped)
{
    push(namedLocation(name, pathParameters, queryParameters), std::move(argument), std::move(onPopped));
}

bool Router::canPop() const
{
    return m_stack.size() > 1;
}

bool Router::pop()
{
    if (!canPop() || isLeavingBlocked())
        return false;
    // The checks are repeated because the operation may run later. If a builder started by go()
    // calls pop() on a stack of two, pop() answers true, but the replaced stack then holds one
    // page and nothing is removed.
    perform([this] {
        if (!canPop() || isLeavingBlocked())
            return;
        discard(*m_stack.back(), true);
        m_stack.pop_back();
        showTop();
    });
    return true;
}

bool Router::back()
{
    return pop();
}

void Router::installLeaveGuard(QObject* owner, std::function<bool()> isBusy)
{
    // An empty function would throw when isLeavingBlocked() calls it.
    if (owner == nullptr || !isBusy)
        return;
    m_guards.push_back(LeaveGuard{owner, std::move(isBusy)});
}

bool Router::isLeavingBlocked() const
{
    for (const LeaveGuard& guard : m_guards) {
        // The owner is tested first, so isBusy does not run after the owner it may refer to is
        // gone.
        if (guard.owner && guard.isBusy())
            return true;
    }
    return false;
}

void Router::keyPressEvent(QKeyEvent* event)
{
    // Reached only when no widget inside took the key.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && event->modifiers() == Qt::NoModifier) {
        back();
        // Accepted even when nothing was popped, so the key does not travel on to the parent
        // widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Router::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        back();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

QString Router::namedLocation(const QString& name, const PathParameters& pathParameters,
                              const QueryParameters& queryParameters) const
{
    return m_table.namedLocation(name, pathParameters, queryParameters);
}

const RouteState& Router::currentState() const
{
    // Stands in while the stack is empty, as during the building of the first page.
    static const RouteState none;
    return m_stack.empty() ? none : m_stack.back()->state;
}

QWidget* Router::currentPage() const
{
    return m_stack.empty() ? nullptr : m_stack.back()->page.data();
}

void Router::refresh()
{
    perform([this] {
        if (m_stack.empty())
            return;
        const RouteState& current = m_stack.back()->state;
        RouteTable::Resolution resolution = m_table.resolve(current.location, current.argument);
        // The error is compared too, because a failed redirect chain reports the location it
        // started from. If the redirects for a shown "/a" begin to loop, the location is still
        // "/a" and only the error reveals the change.
        if (RouteTable::normalise(resolution.state.location) == RouteTable::normalise(current.location)
            && resolution.state.error == current.error)
            return; // the redirects keep the user where they are
        replaceStack(std::move(resolution));
    });
}

// Arguments held in std::any cannot be compared, so having one on either side counts as different
// and builds a new page.
bool Router::isShownAlone(const RouteState& state) const
{
    if (m_stack.size() != 1)
        return false;
    const RouteState& current = m_stack.front()->state;
    return RouteTable::normalise(current.location) == RouteTable::normalise(state.location)
           && current.error == state.error && !current.argument.has_value() && !state.argument.has_value();
}

void Router::perform(std::function<void()> operation)
{
    m_pending.push_back(std::move(operation));
    if (m_busy)
        return;
    const BusyScope busy(m_busy);
    while (!m_pending.empty()) {
        // Taken off the queue before it runs, so an operation that throws is not repeated. Those
        // behind it stay queued and run at the next call.
        const std::function<void()> next = std::move(m_pending.front());
        m_pending.pop_front();
        next();
    }
}

std::unique_ptr<Router::Entry> Router::build(RouteTable::Resolution resolution)
{
    auto entry = std::make_unique<Entry>();
    entry->state = std::move(resolution.state);
    const PageBuilder& pageBuilder =
        resolution.route != nullptr ? resolution.route->builder : m_table.config().errorBuilder;
    QWidget* page = pageBuilder ? pageBuilder(entry->state) : nullptr;
    // A matched route without a page shows an empty widget; the default error page is for
    // locations with no route.
    if (page == nullptr)
        page = resolution.route != nullptr ? new QWidget : defaultErrorPage(entry->state);
    QWidget* frame = page;
    if (resolution.shell != nullptr && resolution.shell->builder)
        frame = resolution.shell->builder(entry->state, page);
    entry->page = page;
    entry->widget = frame != nullptr ? frame : page;
    return entry;
}

void Router::replaceStack(RouteTable::Resolution resolution)
{
    // Built before the old pages are touched: if a builder throws, the current stack stays and
    // remains shown.
    std::unique_ptr<Entry> entry = build(std::move(resolution));
    for (const auto& old : m_stack)
        discard(*old, false);
    m_stack.clear();
    m_stack.push_back(std::move(entry));
    showTop();
}

void Router::pushEntry(RouteTable::Resolution resolution, PoppedCallback onPopped)
{
    m_stack.push_back(build(std::move(resolution)));
    m_stack.back()->onPopped = std::move(onPopped);
    showTop();
}

void Router::showTop()
{
    Entry& top = *m_stack.back();
    // After a pop the widget is already in the layout; a new one is added here, which also makes
    // it a child of the router.
    if (m_layout->indexOf(top.widget) < 0)
        m_layout->addWidget(top.widget);
    m_layout->setCurrentWidget(top.widget);
    emit navigated(top.state.location);
}

void Router::discard(Entry& entry, bool popped)
{
    // A page that leaves the stack (a redirect may drop it) no longer holds the router back.
    std::erase_if(m_guards, [&entry](const LeaveGuard& guard) {
        const auto* owner = qobject_cast<const QWidget*>(guard.owner.data());
        return guard.owner.isNull()
               || (owner != nullptr && entry.widget && (owner == entry.widget || entry.widget->isAncestorOf(owner)));
    });
    if (auto* page = dynamic_cast<RoutePage*>(entry.page.data()))
        popped ? page->routePopped() : page->routeDropped();
    // Emptied before the call, so it cannot run a second time for this entry.
    if (PoppedCallback onPopped = std::exchange(entry.onPopped, {}))
        onPopped();
    if (!entry.widget)
        return;
    // Removing it from the layout leaves it a child of the router, so it has to be hidden until it
    // is deleted.
    m_layout->removeWidget(entry.widget);
    entry.widget->hide();
    // Later: the navigation may have been started by a signal of this very page.
    entry.widget->deleteLater();
}

} // namespace veskar::router
