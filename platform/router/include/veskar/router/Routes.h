#pragma once

#include <QHash>
#include <QString>

#include <any>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QWidget;

namespace veskar::router {

/// Query parameters in their order.
using QueryParameters = std::vector<std::pair<QString, QString>>;
using PathParameters = QHash<QString, QString>;

/// What one navigation resolved to: the location, the route it matched and the navigation's
/// argument object.
struct RouteState
{
    QString location;                // the location as navigated to: path and query
    QString path;                    // its path, without a trailing slash
    QString name;                    // the matched route's name; empty when nothing matched
    QString pattern;                 // the matched route's path pattern; empty when nothing matched
    PathParameters pathParameters;   // decoded
    QueryParameters queryParameters; // decoded, in order
    std::any argument;               // the argument object of the navigation, kept across redirects
    QString error;                   // why nothing is shown: no matching route, or a redirect loop

    [[nodiscard]] bool matched() const { return !pattern.isEmpty(); }
    [[nodiscard]] QString pathParameter(const QString& key) const { return pathParameters.value(key); }
    /// The last value given for key, or nothing.
    [[nodiscard]] std::optional<QString> queryParameter(const QString& key) const;
    /// The argument when it holds a T, else null.
    template<typename T>
    [[nodiscard]] const T* argumentAs() const
    {
        return std::any_cast<T>(&argument);
    }
};

/// Builds the page of a route. The router takes ownership of the returned widget, which is
/// parented into the router only after the builder returns: a page finds its router with
/// Router::of from its event handlers, not from its constructor.
using PageBuilder = std::function<QWidget*(const RouteState& state)>;
/// Builds a shell's frame around a page (which the frame must take into its layout).
using ShellBuilder = std::function<QWidget*(const RouteState& state, QWidget* page)>;
/// Answers a location to go to instead, or nothing to stay.
using Redirect = std::function<std::optional<QString>(const RouteState& state)>;

/// A page at a path pattern such as "/summary/question/:shortTemplateUid/:questionId"; a segment
/// ":name" matches one non-empty segment and is handed to the page as a path parameter.
struct Route
{
    QString path;
    QString name; // optional; names must be unique
    PageBuilder builder;
    Redirect redirect; // optional; runs after the global redirect found nothing to do
};

/// Routes whose pages are shown inside one shared frame (for example a side navigation).
struct ShellRoute
{
    ShellBuilder builder;
    std::vector<Route> routes;
};

using RouteEntry = std::variant<Route, ShellRoute>;

struct RouterConfig
{
    /// Matched in this order; the first route whose pattern fits wins.
    std::vector<RouteEntry> routes;
    /// Runs first for every navigation and refresh, matched or not.
    Redirect redirect;
    /// The page for a location that matches no route, or whose redirects loop.
    PageBuilder errorBuilder;
    QString initialLocation = QStringLiteral("/");
    /// Redirects followed in a row before the navigation counts as a loop.
    int redirectLimit = 5;
};

} // namespace veskar::router
