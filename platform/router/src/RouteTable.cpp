/*
 * Flattens the configured routes and the routes inside shells into one ordered candidate list,
 * then answers lookups by comparing path segments. Both the table's patterns and incoming
 * locations are cut by the same helpers, so they agree on slashes and empty parts. Resolving
 * repeats the match for each redirect target until nothing asks to move on or the chain is
 * refused. The candidates point into the stored configuration, which therefore has to stay
 * unchanged once the constructor has run.
 */
#include "veskar/router/RouteTable.h"

#include <QSet>
#include <QUrl>

#include <stdexcept>

namespace veskar::router {

namespace {

struct SplitLocation
{
    QString path;
    QString query;
};

// The fragment is cut first, so a "?" after "#" does not start a query: "search/?a=1#x?y" gives
// path "/search" and query "a=1". The query stays encoded for parseQuery.
SplitLocation split(const QString& location)
{
    QString text = location;
    if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0)
        text.truncate(hash);
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    SplitLocation parts{question >= 0 ? text.left(question) : text, question >= 0 ? text.mid(question + 1) : QString()};
    if (!parts.path.startsWith(QLatin1Char('/')))
        parts.path.prepend(QLatin1Char('/'));
    while (parts.path.size() > 1 && parts.path.endsWith(QLatin1Char('/')))
        parts.path.chop(1);
    return parts;
}

// Empty parts are skipped: "/" has no segments, and "/a//b" has the same two as "/a/b".
QStringList segmentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Undoes percent-encoding only; a "+" stays a plus sign and does not become a space.
QString decode(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
QString encode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Splits before decoding, so an encoded "&" or "=" inside a value does not separate anything. The
// first "=" ends the key: "a=b=c" gives "a" with "b=c". Items without a key are dropped, and a key
// without "=" gets an empty value.
QueryParameters parseQuery(const QString& query)
{
    QueryParameters items;
    for (const QString& item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString key = decode(equals >= 0 ? item.left(equals) : item);
        if (!key.isEmpty())
            items.emplace_back(key, equals >= 0 ? decode(item.mid(equals + 1)) : QString());
    }
    return items;
}

bool isParameter(const QString& segment)
{
    return segment.startsWith(QLatin1Char(':'));
}

} // namespace

std::optional<QString> RouteState::queryParameter(const QString& key) const
{
    for (auto it = queryParameters.rbegin(); it != queryParameters.rend(); ++it) {
        if (it->first == key)
            return it->second;
    }
    return std::nullopt;
}

RouteTable::RouteTable(RouterConfig config)
    : m_config(std::move(config))
{
    QSet<QString> names;
    // The pointers are taken from m_config, not from the moved-from parameter. Unnamed routes skip
    // the repeat check, so there may be several of them.
    const auto add = [&](const Route& route, const ShellRoute* shell) {
        if (!route.path.startsWith(QLatin1Char('/')))
            throw std::invalid_argument("Route path must start with /: " + route.path.toStdString());
        if (!route.name.isEmpty()) {
            if (names.contains(route.name))
                throw std::invalid_argument("Route name used twice: " + route.name.toStdString());
            names.insert(route.name);
        }
        m_candidates.push_back({&route, shell, segmentsOf(route.path)});
    };
    for (const RouteEntry& entry : m_config.routes) {
        if (const auto* route = std::get_if<Route>(&entry)) {
            add(*route, nullptr);
        } else {
            const auto& shell = std::get<ShellRoute>(entry);
            for (const Route& child : shell.routes)
                add(child, &shell);
        }
    }
}

// The query is compared as written, without decoding, and an empty one is dropped: "/a/?" and
// "/a#x" both become "/a", while "?x=%41" and "?x=A" stay different.
QString RouteTable::normalise(const QString& location)
{
    const SplitLocation parts = split(location);
    return parts.query.isEmpty() ? parts.path : parts.path + QLatin1Char('?') + parts.query;
}

RouteTable::Resolution RouteTable::match(const QString& location, std::any argument) const
{
    const SplitLocation parts = split(location);
    Resolution result;
    result.state.location = location;
    result.state.path = parts.path;
    result.state.queryParameters = parseQuery(parts.query);
    result.state.argument = std::move(argument);

    const QStringList segments = segmentsOf(parts.path);
    for (const Candidate& candidate : m_candidates) {
        if (candidate.segments.size() != segments.size())
            continue;
        PathParameters parameters;
        bool fits = true;
        for (qsizetype i = 0; fits && i < segments.size(); ++i) {
            // Decoding comes after splitting, so "t%2F1" stays one segment and reaches the page as
            // "t/1". Literal segments are compared case-sensitively with the decoded value.
            const QString value = decode(segments[i]);
            if (isParameter(candidate.segments[i]))
                parameters.insert(candidate.segments[i].mid(1), value);
            else
                fits = candidate.segments[i] == value;
        }
        if (!fits)
            continue;
        result.route = candidate.route;
        result.shell = candidate.shell;
        result.state.name = candidate.route->name;
        result.state.pattern = candidate.route->path;
        result.state.pathParameters = std::move(parameters);
        return result;
    }
    result.state.error = QStringLiteral("No route for ") + location;
    return result;
}

RouteTable::Resolution RouteTable::resolve(const QString& location, std::any argument) const
{
    QStringList visited;
    QString current = location;
    while (true) {
        Resolution result = match(current, argument);
        // Holds normalised locations, so a redirect back to "/a/" is recognised as a return to
        // "/a".
        visited.append(normalise(current));

        std::optional<QString> target;
        if (m_config.redirect)
            target = m_config.redirect(result.state);
        if (!target && result.route && result.route->redirect)
            target = result.route->redirect(result.state);
        if (!target || normalise(*target) == normalise(current))
            return result;

        // After n followed redirects visited holds n + 1 locations. With a limit of 5, the fifth
        // redirect sees size 5 and is followed; a sixth sees 6 and fails.
        const bool loops = visited.contains(normalise(*target));
        if (loops || visited.size() > m_config.redirectLimit) {
            // Reports the location first asked for, not the last one reached. The route and shell
            // stay null, which makes the router show an error page.
            Resolution failure;
            failure.state.location = location;
            failure.state.path = split(location).path;
            failure.state.argument = argument;
            // One arg() call fills all three places in a single pass, so a "%2F" inside a location
            // is not taken for a place marker.
            failure.state.error =
                QStringLiteral("%1: %2 -> %3")
                    .arg(loops ? QStringLiteral("Redirect loop") : QStringLiteral("Too many redirects"),
                         visited.join(QStringLiteral(" -> ")), *target);
            return failure;
        }
        current = *target;
    }
}

const Route* RouteTable::findByName(const QString& name) const
{
    for (const Candidate& candidate : m_candidates) {
        if (candidate.route->name == name)
            return candidate.route;
    }
    return nullptr;
}

QString RouteTable::namedLocation(const QString& name, const PathParameters& pathParameters,
                                  const QueryParameters& queryParameters) const
{
    const Route* route = findByName(name);
    if (route == nullptr)
        throw std::invalid_argument("No route named " + name.toStdString());

    QString location;
    for (const QString& segment : segmentsOf(route->path)) {
        location += QLatin1Char('/');
        if (!isParameter(segment)) {
            location += segment;
            continue;
        }
        // An empty value is refused like a missing one, because match() skips empty segments and
        // the built location would not find its route again.
        const QString value = pathParameters.value(segment.mid(1));
        if (value.isEmpty())
            throw std::invalid_argument("Route " + name.toStdString() + " needs the path parameter "
                                        + segment.mid(1).toStdString());
        location += encode(value);
    }
    // The pattern "/" has no segments, so the loop adds nothing.
    if (location.isEmpty())
        location = QStringLiteral("/");
    QStringList query;
    for (const auto& [key, value] : queryParameters)
        query.append(encode(key) + QLatin1Char('=') + encode(value));
    if (!query.isEmpty())
        location += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return location;
}

} // namespace veskar::router
