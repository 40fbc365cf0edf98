#pragma once

// A provider is a named recipe (Ref&) -> std::shared_ptr<T>. Its identity is the provider object itself
// (copies share it), so providers are declared once, usually as constants beside the type they make:
//
//     inline const veskar::di::Provider<DevMode> devModeProvider{
//         "devModeProvider", [](veskar::di::Ref&) { return std::make_shared<DevMode>(); },
//         veskar::di::Lifetime::KeepAlive};

#include <QDebug>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace veskar::di {

class Ref;

enum class Lifetime {
    AutoDispose, ///< disposed once nothing watches it
    KeepAlive,   ///< lives as long as the container, once created
};

namespace detail {

struct ProviderDef
{
    QString name;
    Lifetime lifetime;
    std::function<std::shared_ptr<void>(Ref&)> build;
};
using DefPtr = std::shared_ptr<const ProviderDef>;

} // namespace detail

class ProviderBase
{
public:
    const QString& name() const { return m_def->name; }
    Lifetime lifetime() const { return m_def->lifetime; }
    const detail::DefPtr& def() const { return m_def; }

protected:
    explicit ProviderBase(detail::DefPtr def)
        : m_def(std::move(def))
    {
    }
    detail::DefPtr m_def;
};

template<typename T>
class Provider : public ProviderBase
{
public:
    using value_type = T;
    using Recipe = std::function<std::shared_ptr<T>(Ref&)>;

    Provider(QString name, Recipe recipe, Lifetime lifetime = Lifetime::AutoDispose)
        : ProviderBase(std::make_shared<detail::ProviderDef>(detail::ProviderDef{
            std::move(name), lifetime,
            [recipe = std::move(recipe)](Ref& ref) -> std::shared_ptr<void> { return recipe(ref); }}))
    {
    }

private:
    template<typename, typename>
    friend class Family;
    explicit Provider(detail::DefPtr def)
        : ProviderBase(std::move(def))
    {
    }
};

/// Providers keyed by an argument: family(arg) is the same provider for equal arguments while it is in
/// use. Arg needs operator< and a QDebug printer (for the provider's name, "name(arg)").
template<typename T, typename Arg>
class Family
{
public:
    using Recipe = std::function<std::shared_ptr<T>(Ref&, const Arg&)>;

    Family(QString name, Recipe recipe, Lifetime lifetime = Lifetime::AutoDispose)
        : m_shared(std::make_shared<Shared>(Shared{std::move(name), std::move(recipe), lifetime, {}}))
    {
    }

    Provider<T> operator()(const Arg& arg) const
    {
        auto& members = m_shared->members;
        if (const auto found = members.find(arg); found != members.end()) {
            if (auto def = found->second.lock())
                return Provider<T>(std::move(def));
        }
        std::erase_if(members, [](const auto& member) { return member.second.expired(); });
        QString argText;
        QDebug(&argText).noquote().nospace() << arg;
        auto def = std::make_shared<const detail::ProviderDef>(detail::ProviderDef{
            m_shared->name + QLatin1Char('(') + argText + QLatin1Char(')'), m_shared->lifetime,
            [shared = m_shared, arg](Ref& ref) -> std::shared_ptr<void> { return shared->recipe(ref, arg); }});
        members[arg] = def;
        return Provider<T>(std::move(def));
    }

    const QString& name() const { return m_shared->name; }

private:
    struct Shared
    {
        QString name;
        Recipe recipe;
        Lifetime lifetime;
        // Weak: a member lives while a container node or a caller holds its provider.
        std::map<Arg, std::weak_ptr<const detail::ProviderDef>> members;
    };
    std::shared_ptr<Shared> m_shared;
};

} // namespace veskar::di
