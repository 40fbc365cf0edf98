#pragma once

// The provider container. Providers are built on first use. `watch` makes the watcher depend on the
// watched provider: invalidating a provider disposes it and everything that watched it, and each is
// built again at its next use. An auto-dispose provider is disposed (after the current event) when its
// last watcher is gone; a keep-alive one lives until the container ends. Failures of recipes reach
// the failure observers. Single-threaded: use it from the UI thread only.

#include "veskar/di/Provider.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace veskar::di {

namespace detail {
class ContainerImpl;
struct Node;
} // namespace detail

template<typename T>
class Subscription;
class Reader;

/// Called with the provider's name and the failure whenever a recipe throws (and for failures that
/// an asynchronous provider reports through Ref::failureReporter).
using FailureObserver = std::function<void(const QString& provider, std::exception_ptr error)>;

/// Handed to a recipe while it builds; do not keep it.
class Ref
{
public:
    /// Reads `provider` and rebuilds this provider when it is invalidated.
    template<typename T>
    std::shared_ptr<T> watch(const Provider<T>& provider)
    {
        return std::static_pointer_cast<T>(watchErased(provider.def()));
    }
    /// Reads `provider` once, without depending on it.
    template<typename T>
    std::shared_ptr<T> read(const Provider<T>& provider)
    {
        return std::static_pointer_cast<T>(readErased(provider.def()));
    }
    void invalidate(const ProviderBase& provider);
    /// The container for use after this build, e.g. by a keep-alive holder that obtains its
    /// collaborators at the moment of use or listens to another provider for its whole life.
    Reader reader() const;
    /// Runs when this build is disposed (invalidation, auto-dispose or the container's end).
    void onDispose(std::function<void()> callback);
    /// Reports a failure that happens later (in an asynchronous build). Safe to call at any time.
    std::function<void(std::exception_ptr)> failureReporter() const;
    /// Invalidates this build later on; does nothing once the build has been replaced or the container ended.
    std::function<void()> selfInvalidator() const;
    const QString& providerName() const;

private:
    friend class detail::ContainerImpl;
    Ref(detail::ContainerImpl& impl, detail::Node& node)
        : m_impl(&impl)
        , m_node(&node)
    {
    }
    std::shared_ptr<void> watchErased(const detail::DefPtr& def);
    std::shared_ptr<void> readErased(const detail::DefPtr& def);

    detail::ContainerImpl* m_impl;
    detail::Node* m_node;
};

class Container
{
public:
    explicit Container(QList<FailureObserver> observers = {});
    ~Container(); // disposes every provider, dependents before what they depend on
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    /// Builds if needed and returns the value; an unwatched auto-dispose provider is disposed after the
    /// current event. A failed build rethrows its failure until the provider is invalidated.
    template<typename T>
    std::shared_ptr<T> read(const Provider<T>& provider)
    {
        return std::static_pointer_cast<T>(readErased(provider.def()));
    }

    /// Watches `provider` for as long as the subscription lives; `onReplaced` runs after the provider
    /// was invalidated (get() then builds the new value).
    template<typename T>
    [[nodiscard]] Subscription<T> watch(const Provider<T>& provider, std::function<void()> onReplaced = {})
    {
        return Subscription<T>(subscribeErased(provider.def(), std::move(onReplaced)));
    }

    /// As above, for a widget: `onReplaced` runs only while `context` exists.
    template<typename T>
    [[nodiscard]] Subscription<T> watch(const Provider<T>& provider, QObject* context, std::function<void()> onReplaced)
    {
        return watch(provider, [guard = QPointer<QObject>(context), onReplaced = std::move(onReplaced)] {
            if (guard)
                onReplaced();
        });
    }

    void invalidate(const ProviderBase& provider);

    /// Replaces a provider's recipe, for tests; before the provider is first used.
    template<typename T>
    void overrideWith(const Provider<T>& provider, typename Provider<T>::Recipe recipe)
    {
        overrideErased(provider.def(),
                       [recipe = std::move(recipe)](Ref& ref) -> std::shared_ptr<void> { return recipe(ref); });
    }

    /// Whether the provider currently holds a built value.
    bool isBuilt(const ProviderBase& provider) const;
    /// Runs the pending auto-dispose checks now instead of after the current event.
    void flushDisposals();

private:
    struct Handle;
    template<typename T>
    friend class Subscription;
    friend class Reader;

    std::shared_ptr<void> readErased(const detail::DefPtr& def);
    std::shared_ptr<Handle> subscribeErased(const detail::DefPtr& def, std::function<void()> onReplaced);
    void overrideErased(const detail::DefPtr& def, std::function<std::shared_ptr<void>(Ref&)> recipe);
    static std::shared_ptr<void> getErased(const Handle& handle);

    std::shared_ptr<detail::ContainerImpl> m_impl;
};

/// A widget's watch of one provider: the provider stays alive while the subscription does.
template<typename T>
class Subscription
{
public:
    Subscription() = default;

    /// The current value, built if needed; throws the provider's failure, or std::logic_error when
    /// the container has ended.
    std::shared_ptr<T> get() const
    {
        return m_handle ? std::static_pointer_cast<T>(Container::getErased(*m_handle)) : nullptr;
    }
    explicit operator bool() const { return m_handle != nullptr; }
    void reset() { m_handle.reset(); }

private:
    friend class Container;
    friend class Reader;
    explicit Subscription(std::shared_ptr<Container::Handle> handle)
        : m_handle(std::move(handle))
    {
    }
    std::shared_ptr<Container::Handle> m_handle; // the handle's destructor ends the watch
};

/// A weak view of a container: reads, watches and invalidates while the container lives; afterwards
/// every call throws std::logic_error.
class Reader
{
public:
    template<typename T>
    std::shared_ptr<T> read(const Provider<T>& provider) const
    {
        return std::static_pointer_cast<T>(readErased(provider.def()));
    }
    template<typename T>
    [[nodiscard]] Subscription<T> watch(const Provider<T>& provider, std::function<void()> onReplaced = {}) const
    {
        return Subscription<T>(subscribeErased(provider.def(), std::move(onReplaced)));
    }
    void invalidate(const ProviderBase& provider) const;
    bool isAlive() const { return !m_impl.expired(); }

private:
    friend class Ref;
    explicit Reader(std::weak_ptr<detail::ContainerImpl> impl)
        : m_impl(std::move(impl))
    {
    }
    std::shared_ptr<detail::ContainerImpl> lock() const;
    std::shared_ptr<void> readErased(const detail::DefPtr& def) const;
    std::shared_ptr<Container::Handle> subscribeErased(const detail::DefPtr& def,
                                                       std::function<void()> onReplaced) const;

    std::weak_ptr<detail::ContainerImpl> m_impl;
};

} // namespace veskar::di
