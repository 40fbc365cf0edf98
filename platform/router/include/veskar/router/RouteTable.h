#pragma once

#include "veskar/router/Routes.h"

namespace veskar::router {

/// The matching half of the router, without widgets: finds the route of a location, runs the
/// redirects and builds locations from route names.
class RouteTable
{
public:
    /// Throws std::invalid_argument for a path that does not start with "/" or a repeated name.
    explicit RouteTable(RouterConfig config);
    RouteTable(const RouteTable&) = delete; // holds pointers into its own configuration
    RouteTable& operator=(const RouteTable&) = delete;

    struct Resolution
    {
        RouteState state;
        const Route* route = nullptr;      // null when nothing is shown but the error page
        const ShellRoute* shell = nullptr; // the shell around the route, if any
    };

    /// The route of location, without redirects.
    [[nodiscard]] Resolution match(const QString& location, std::any argument = {}) const;
    /// The route shown for location after the global and per-route redirects.
    [[nodiscard]] Resolution resolve(const QString& location, std::any argument = {}) const;

    /// The location of a named route, parameters percent-encoded. Throws std::invalid_argument
    /// for an unknown name or a missing path parameter.
    [[nodiscard]] QString namedLocation(const QString& name, const PathParameters& pathParameters = {},
                                        const QueryParameters& queryParameters = {}) const;

    [[nodiscard]] const RouterConfig& config() const { return m_config; }

    /// A location's path and query in the form the table compares them: path without trailing
    /// slash, "/" for an empty path.
    [[nodiscard]] static QString normalise(const QString& location);

private:
    struct Candidate
    {
        const Route* route;
        const ShellRoute* shell;
        QStringList segments;
    };

    [[nodiscard]] const Route* findByName(const QString& name) const;

    RouterConfig m_config;
    std::vector<Candidate> m_candidates;
};

} // namespace veskar::router
