/*
 * Keeps a graph of lazily built nodes, whose edges record which build watched which. A read or a
 * subscription's get() ends up in obtain, which runs the recipe and caches its value or failure;
 * the recipe's own watches and reads lead back into obtain. Invalidation runs the other way,
 * through a node's dependents, and tells subscribers after the whole cascade. Unwatched
 * auto-dispose nodes are put on a pending list and dropped by a queued check. Container owns the
 * shared state, while handles, readers and Ref's callbacks hold it weakly.
 */
#include "veskar/di/Container.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace veskar::di {

namespace detail {

// Edges are kept in pairs: watchErased adds both directions and dispose removes both, so no raw
// pointer is left behind when a node is erased.
struct Node
{
    // obtain moves Empty to Building and then to Built or Failed; dispose takes the last two back
    // to Empty and leaves a Building node alone.
    enum class State { Empty, Building, Built, Failed };

    DefPtr def;
    State state = State::Empty;
    std::shared_ptr<void> value;
    std::exception_ptr failure;
    std::vector<std::function<void()>> disposers;
    std::set<Node*> dependencies;                       // what this build watched
    std::set<Node*> dependents;                         // builds that watched this one
    std::map<quint64, std::function<void()>> listeners; // subscriptions
    quint64 generation = 0; // counts builds, so a stale self-invalidator can tell it is stale
    bool disposing = false; // a cycle of watches (a failed build) must not recurse forever

    bool isWatched() const { return !dependents.empty() || !listeners.empty(); }
};

class ContainerImpl : public std::enable_shared_from_this<ContainerImpl>
{
public:
    using Recipe = std::function<std::shared_ptr<void>(Ref&)>;

    QList<FailureObserver> observers;
    std::map<const ProviderDef*, std::unique_ptr<Node>> nodes;
    std::map<const ProviderDef*, std::pair<DefPtr, Recipe>> overrides; // the pair keeps the key alive
    std::vector<DefPtr> pendingChecks;
    bool checkScheduled = false;
    bool ending = false;
    quint64 nextListener = 1;
    QObject context; // queued disposal checks die with the container

    Node& nodeFor(const DefPtr& def)
    {
        auto& slot = nodes[def.get()];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->def = def;
        }
        return *slot;
    }

    Node* find(const ProviderDef* key) const
    {
        const auto found = nodes.find(key);
        return found == nodes.end() ? nullptr : found->second.get();
    }

    // Runs a recipe only from Empty; otherwise the cached value or failure answers. If A watches B
    // and B watches A, the inner call finds A still Building and throws std::logic_error, failing
    // B and then A unless a recipe catches it.
    std::shared_ptr<void> obtain(Node& node)
    {
        switch (node.state) {
        case Node::State::Built:
            return node.value;
        case Node::State::Failed:
            std::rethrow_exception(node.failure);
        case Node::State::Building:
            throw std::logic_error("Provider dependency cycle at " + node.def->name.toStdString());
        case Node::State::Empty:
            break;
        }
        node.state = Node::State::Building;
        ++node.generation;
        Ref ref(*this, node);
        const auto overridden = overrides.find(node.def.get());
        try {
            node.value = overridden != overrides.end() ? overridden->second.second(ref) : node.def->build(ref);
            node.state = Node::State::Built;
            return node.value;
        } catch (...) {
            // A failed build keeps its edges and disposers until dispose resets the node.
            node.failure = std::current_exception();
            node.state = Node::State::Failed;
        }
        // Another provider's failure passing through (watched or read) was reported where it happened.
        bool inherited = false;
        // If B throws, the failure is reported under B; when the same exception then fails A, it
        // is found in B's node and A stays silent. A recipe that throws a new exception instead is
        // reported itself.
        for (const auto& [key, other] : nodes)
            inherited = inherited || (other.get() != &node && other->failure == node.failure);
        if (!inherited)
            report(node.def->name, node.failure);
        std::rethrow_exception(node.failure);
    }

    void report(const QString& provider, const std::exception_ptr& error)
    {
        for (const auto& observer : observers)
            observer(provider, error);
    }

    // Disposes `node` and, first, every build that watched it. Nodes with subscriptions are collected
    // so they can be told after the whole cascade.
    void dispose(Node& node, std::vector<Node*>& replaced)
    {
        if (node.state == Node::State::Empty || node.state == Node::State::Building || node.disposing)
            return;
        node.disposing = true;
        // Copied because a disposed dependent erases itself from node.dependents, which would
        // invalidate a loop over the set itself.
        const auto dependents = node.dependents;
        for (Node* dependent : dependents)
            dispose(*dependent, replaced);
        node.disposing = false;
        const auto disposers = std::exchange(node.disposers, {});
        for (const auto& disposer : disposers) {
            try {
                disposer();
            } catch (...) {
                report(node.def->name, std::current_exception());
            }
        }
        // Drops the container's reference only; a caller still holding the shared_ptr keeps the
        // object alive.
        node.value.reset();
        node.failure = nullptr;
        node.state = Node::State::Empty;
        for (Node* dependency : std::exchange(node.dependencies, {})) {
            dependency->dependents.erase(&node);
            scheduleCheck(*dependency);
        }
        if (!node.listeners.empty())
            replaced.push_back(&node);
    }

    // Notifies after the cascade, so a listener that calls get() does not meet a value from before
    // it. A node with subscriptions stays in the map and is rebuilt in place.
    void invalidate(const ProviderDef* key)
    {
        Node* node = find(key);
        if (!node)
            return;
        std::vector<Node*> replaced;
        dispose(*node, replaced);
        scheduleCheck(*node);
        notify(replaced);
    }

    void notify(const std::vector<Node*>& replaced)
    {
        // Listeners may end subscriptions (even their own), so each is looked up again before its call.
        std::vector<std::pair<DefPtr, quint64>> calls;
        for (const Node* node : replaced) {
            for (const auto& listener : node->listeners)
                calls.emplace_back(node->def, listener.first);
        }
        for (const auto& [def, id] : calls) {
            const Node* node = find(def.get());
            if (!node)
                continue;
            const auto listener = node->listeners.find(id);
            if (listener == node->listeners.end() || !listener->second)
                continue;
            // Copied because the callback may end its own subscription, which destroys the stored
            // function while it runs.
            const auto callback = listener->second;
            callback();
        }
    }

    // Queues an unwatched auto-dispose node for a second look; one that gains a watcher before
    // flushChecks runs survives. Calls share one queued event, and duplicate entries are harmless
    // because the second lookup finds no node.
    void scheduleCheck(Node& node)
    {
        if (ending || node.def->lifetime == Lifetime::KeepAlive || node.isWatched())
            return;
        pendingChecks.push_back(node.def);
        if (checkScheduled)
            return;
        checkScheduled = true;
        QMetaObject::invokeMethod(
            &context,
            [weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->flushChecks();
            },
            Qt::QueuedConnection);
    }

    void flushChecks()
    {
        checkScheduled = false;
        // Disposing a node can put its dependencies on the list, so this repeats until it stays
        // empty. With auto-dispose A watching B and B watching C, losing A's last watcher drops A,
        // then B, then C in three rounds.
        while (!pendingChecks.empty()) {
            const auto pending = std::exchange(pendingChecks, {});
            for (const auto& def : pending) {
                Node* node = find(def.get());
                if (!node || node->isWatched() || node->state == Node::State::Building)
                    continue;
                std::vector<Node*> replaced;
                dispose(*node, replaced); // unwatched: nothing depends on it and nobody listens
                nodes.erase(def.get());
            }
        }
    }

    void end()
    {
        ending = true;
        // Collected but not notified: subscribers hear nothing of the container's end.
        std::vector<Node*> ignored;
        for (auto& entry : nodes)
            dispose(*entry.second, ignored);
        // Cleared after the disposals, because the edges they follow are raw pointers between
        // nodes.
        nodes.clear();
    }
};

} // namespace detail

using detail::ContainerImpl;
using detail::Node;

// ---- Ref

std::shared_ptr<void> Ref::watchErased(const detail::DefPtr& def)
{
    // nodeFor does not build; obtain does that if needed. Watching twice adds no second edge,
    // since both ends are sets.
    Node& dependency = m_impl->nodeFor(def);
    // The edge comes first, so a dependency that fails now still rebuilds this one when invalidated.
    m_node->dependencies.insert(&dependency);
    dependency.dependents.insert(m_node);
    return m_impl->obtain(dependency);
}

// Leaves no edge, so an unwatched auto-dispose node goes after the current event; the returned
// shared_ptr keeps the object itself alive.
std::shared_ptr<void> Ref::readErased(const detail::DefPtr& def)
{
    Node& node = m_impl->nodeFor(def);
    auto value = m_impl->obtain(node);
    m_impl->scheduleCheck(node);
    return value;
}

void Ref::invalidate(const ProviderBase& provider)
{
    m_impl->invalidate(provider.def().get());
}

void Ref::onDispose(std::function<void()> callback)
{
    m_node->disposers.push_back(std::move(callback));
}

// Captures the name and a weak reference, not this Ref, so it can be called long after the build;
// once the container is gone it does nothing.
std::function<void(std::exception_ptr)> Ref::failureReporter() const
{
    return [weak = m_impl->weak_from_this(), name = m_node->def->name](std::exception_ptr error) {
        if (const auto impl = weak.lock())
            impl->report(name, error);
    };
}

std::function<void()> Ref::selfInvalidator() const
{
    return [weak = m_impl->weak_from_this(), def = m_node->def, generation = m_node->generation] {
        const auto impl = weak.lock();
        if (!impl)
            return;
        const Node* node = impl->find(def.get());
        if (node && node->generation == generation && node->state != Node::State::Empty)
            impl->invalidate(def.get());
    };
}

const QString& Ref::providerName() const
{
    return m_node->def->name;
}

// ---- Container

struct Container::Handle
{
    std::weak_ptr<ContainerImpl> impl;
    detail::DefPtr def;
    quint64 id = 0;

    // Ends the watch; if it was the last one on an auto-dispose provider, a check is queued. A
    // handle may outlive the container, as the lock then fails.
    ~Handle()
    {
        const auto container = impl.lock();
        if (!container)
            return;
        Node* node = container->find(def.get());
        if (!node)
            return;
        node->listeners.erase(id);
        container->scheduleCheck(*node);
    }
};

Container::Container(QList<FailureObserver> observers)
    : m_impl(std::make_shared<ContainerImpl>())
{
    m_impl->observers = std::move(observers);
}

Container::~Container()
{
    m_impl->end();
}

namespace {

// Checks after a failure too, so an unwatched auto-dispose provider whose build threw is dropped
// and a later read runs its recipe again.
std::shared_ptr<void> readFrom(ContainerImpl& impl, const detail::DefPtr& def)
{
    Node& node = impl.nodeFor(def);
    std::shared_ptr<void> value;
    try {
        value = impl.obtain(node);
    } catch (...) {
        impl.scheduleCheck(node);
        throw;
    }
    impl.scheduleCheck(node);
    return value;
}

} // namespace

std::shared_ptr<void> Container::readErased(const detail::DefPtr& def)
{
    return readFrom(*m_impl, def);
}

// Registers without building; the first get() does that. An empty onReplaced is stored too,
// because the entry itself counts as a watch; notify skips the call.
std::shared_ptr<Container::Handle> Container::subscribeErased(const detail::DefPtr& def,
                                                              std::function<void()> onReplaced)
{
    Node& node = m_impl->nodeFor(def);
    auto handle = std::make_shared<Handle>();
    handle->impl = m_impl;
    handle->def = def;
    handle->id = m_impl->nextListener++;
    node.listeners.emplace(handle->id, std::move(onReplaced));
    return handle;
}

// ---- Reader

Reader Ref::reader() const
{
    return Reader(m_impl->weak_from_this());
}

// The returned shared_ptr lasts through the caller's expression, so the container state cannot
// vanish in mid-call.
std::shared_ptr<ContainerImpl> Reader::lock() const
{
    auto impl = m_impl.lock();
    if (!impl)
        throw std::logic_error("Provider container has ended");
    return impl;
}

std::shared_ptr<void> Reader::readErased(const detail::DefPtr& def) const
{
    return readFrom(*lock(), def);
}

std::shared_ptr<Container::Handle> Reader::subscribeErased(const detail::DefPtr& def,
                                                           std::function<void()> onReplaced) const
{
    const auto impl = lock();
    Node& node = impl->nodeFor(def);
    auto handle = std::make_shared<Container::Handle>();
    handle->impl = impl;
    handle->def = def;
    handle->id = impl->nextListener++;
    node.listeners.emplace(handle->id, std::move(onReplaced));
    return handle;
}

void Reader::invalidate(const ProviderBase& provider) const
{
    lock()->invalidate(provider.def().get());
}

// Schedules no check, unlike readFrom: the handle's own listener already keeps the provider
// watched.
std::shared_ptr<void> Container::getErased(const Handle& handle)
{
    const auto impl = handle.impl.lock();
    if (!impl)
        throw std::logic_error("Provider container has ended: " + handle.def->name.toStdString());
    return impl->obtain(impl->nodeFor(handle.def));
}

// Takes effect at the next build; a value or failure already held stays until it is disposed.
void Container::overrideErased(const detail::DefPtr& def, std::function<std::shared_ptr<void>(Ref&)> recipe)
{
    m_impl->overrides[def.get()] = {def, std::move(recipe)};
}

void Container::invalidate(const ProviderBase& provider)
{
    m_impl->invalidate(provider.def().get());
}

// Looks up without creating a node; Empty, Building and Failed all answer false.
bool Container::isBuilt(const ProviderBase& provider) const
{
    const Node* node = m_impl->find(provider.def().get());
    return node && node->state == Node::State::Built;
}

void Container::flushDisposals()
{
    m_impl->flushChecks();
}

} // namespace veskar::di
