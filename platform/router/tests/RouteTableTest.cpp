/*
 * Checks the route table without building widgets: the builders are null because matching,
 * resolving and naming do not call them. Most tests share one sample configuration whose global
 * redirect reads a signed-in flag through a pointer, so a test can change the session while the
 * table stays the same. Table-driven cases cover matching and redirects; loops, over-long chains
 * and malformed tables get configurations of their own. Named locations are built and then matched
 * again to show that encoding and decoding undo each other.
 */
#include "veskar/router/RouteTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace veskar::router;

// An argument type of the tests' own; the id shows that the object itself survives a resolution,
// not just its presence.
struct Draft
{
    int id = 0;
};

// The flag is read at each redirect, so it must outlive the table built from this configuration.
RouterConfig sampleConfig(const bool* signedIn)
{
    RouterConfig config;
    config.routes.push_back(ShellRoute{nullptr,
                                       {Route{"/search", "search", nullptr, nullptr},
                                        Route{"/print", "print", nullptr, nullptr},
                                        Route{"/summary", "summary", nullptr, nullptr}}});
    config.routes.push_back(Route{"/login", "login", nullptr, nullptr});
    config.routes.push_back(Route{"/creator", "createForm", nullptr, nullptr});
    // argumentAs gives null for a missing argument and for one of another type, so both are sent
    // to "/creator".
    config.routes.push_back(Route{"/creator/steps", "creatorSteps", nullptr, [](const RouteState& state) {
                                      return state.argumentAs<Draft>() ? std::nullopt
                                                                       : std::optional(QStringLiteral("/creator"));
                                  }});
    config.routes.push_back(Route{"/search/template_preview/:templateUid", "templatePreview", nullptr, nullptr});
    config.routes.push_back(Route{"/summary/question/:shortTemplateUid/:questionId", "questionDetails", nullptr,
                                  nullptr});
    // The session is checked before the root rule: signed out, "/" goes to "/login", not
    // "/search". Letting "/login" through is what ends the chain for signed-out users.
    config.redirect = [signedIn](const RouteState& state) -> std::optional<QString> {
        if (!*signedIn && state.path != QLatin1String("/login"))
            return QStringLiteral("/login");
        if (state.path == QLatin1String("/"))
            return QStringLiteral("/search");
        return std::nullopt;
    };
    return config;
}

TEST(RouteTableTest, MatchesPathsWithParametersAndQueries)
{
    const bool signedIn = true;
    const RouteTable table(sampleConfig(&signedIn));
    struct Case
    {
        const char* location;
        const char* name; // empty: no route
        bool inShell;
        PathParameters path;
        QueryParameters query;
    };
    // A few rows traced: "/search/template_preview/" loses its slash and has two segments, one too
    // few for the preview pattern. "/search/template_preview/a/b" has four and is compared with
    // the question pattern, which fails at "summary". In "a=1&b&a=2&=x" both values of "a" are
    // kept in order, "b" is empty and "=x" has no key, so it is dropped.
    const Case cases[] = {
        {"/search", "search", true, {}, {}},
        {"/search/", "search", true, {}, {}},
        {"/searchx", "", false, {}, {}},
        {"/Search", "", false, {}, {}},
        {"/", "", false, {}, {}},
        {"/login#top", "login", false, {}, {}},
        {"/search/template_preview/abc-1?title=Ankieta%20A",
         "templatePreview",
         false,
         {{"templateUid", "abc-1"}},
         {{"title", "Ankieta A"}}},
        {"/search/template_preview/", "", false, {}, {}},
        {"/search/template_preview/a/b", "", false, {}, {}},
        {"/summary/question/t%2F1/42",
         "questionDetails",
         false,
         {{"shortTemplateUid", "t/1"}, {"questionId", "42"}},
         {}},
        {"/print?a=1&b&a=2&=x", "print", true, {}, {{"a", "1"}, {"b", ""}, {"a", "2"}}},
        {"/print?q=a+b", "print", true, {}, {{"q", "a+b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // Plain matching runs no redirects, so "/" finds no route here although resolve() would
        // lead to "/search".
        const RouteTable::Resolution match = table.match(QString::fromUtf8(c.location));
        EXPECT_EQ(match.state.name, QString::fromUtf8(c.name));
        EXPECT_EQ(match.state.matched(), *c.name != '\0');
        EXPECT_EQ(match.route != nullptr, match.state.matched());
        EXPECT_EQ(match.shell != nullptr, c.inShell);
        // The location is kept as given, including the trailing slash or fragment that the
        // comparison ignores.
        EXPECT_EQ(match.state.location, QString::fromUtf8(c.location));
        EXPECT_EQ(match.state.error.isEmpty(), match.state.matched());
        // Parameters are compared for matches only; the query of an unmatched location is parsed
        // as well, but the table of cases does not list it.
        if (match.state.matched()) {
            EXPECT_EQ(match.state.pathParameters, c.path);
            EXPECT_EQ(match.state.queryParameters, c.query);
        }
    }
    // A repeated key answers with its last value, while an absent key gives nothing rather than an
    // empty string.
    EXPECT_EQ(table.match("/print?a=1&a=2").state.queryParameter("a"), QStringLiteral("2"));
    EXPECT_EQ(table.match("/print").state.queryParameter("a"), std::nullopt);
}

TEST(RouteTableTest, RunsGlobalThenRouteRedirectsKeepingTheArgument)
{
    // Not const, unlike in the matching test: the loop below switches it between cases, and the
    // redirect sees the new value through its pointer.
    bool signedIn = false;
    const RouteTable table(sampleConfig(&signedIn));
    struct Case
    {
        const char* name;
        bool signedIn;
        const char* location;
        std::any argument;
        const char* expected;
    };
    // In the fourth case both redirects would have a say: the session sends "/creator/steps" to
    // "/login" although the Draft satisfies the route's own check. Root takes two rounds: "/" is
    // redirected to "/search", which is matched again and stays.
    const Case cases[] = {
        {"signed out anywhere goes to login", false, "/search", {}, "/login"},
        {"signed out on an unknown location goes to login", false, "/searchx", {}, "/login"},
        {"signed out stays on login", false, "/login", {}, "/login"},
        {"global redirect runs before the route's own", false, "/creator/steps", Draft{1}, "/login"},
        {"root goes to search", true, "/", {}, "/search"},
        {"signed in may stay on login", true, "/login", {}, "/login"},
        {"missing argument goes back to the editor", true, "/creator/steps", {}, "/creator"},
        {"wrong argument type goes back to the editor", true, "/creator/steps", QStringLiteral("draft"), "/creator"},
        {"the right argument stays", true, "/creator/steps", Draft{7}, "/creator/steps"},
        {"unknown location stays unknown", true, "/searchx", {}, "/searchx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signedIn = c.signedIn;
        const RouteTable::Resolution result = table.resolve(QString::fromUtf8(c.location), c.argument);
        EXPECT_EQ(result.state.location, QString::fromUtf8(c.expected));
        // Compares presence only, which shows that a redirect neither drops an argument nor
        // invents one; the value is checked after the loop.
        EXPECT_EQ(result.state.argument.has_value(), c.argument.has_value());
    }
    signedIn = true;
    const RouteTable::Resolution steps = table.resolve("/creator/steps", Draft{7});
    // An assertion that ends the test, since the next line dereferences the pointer.
    ASSERT_NE(steps.state.argumentAs<Draft>(), nullptr);
    EXPECT_EQ(steps.state.argumentAs<Draft>()->id, 7);
}

TEST(RouteTableTest, StopsRedirectLoopsAndLongChainsWithAnError)
{
    RouterConfig config;
    // All these routes are unnamed, which the table accepts because empty names do not count as
    // repeated.
    for (int i = 1; i <= 7; ++i)
        config.routes.push_back(Route{QStringLiteral("/r%1").arg(i), QString(), nullptr, nullptr});
    // The pair differs in query and trailing slash on purpose: from "/a" the visited list is "/a",
    // "/b?x=1", and the target "/a/" is found in it only after normalising.
    config.routes.push_back(Route{"/a", "", nullptr, [](const RouteState&) { return QStringLiteral("/b?x=1"); }});
    config.routes.push_back(Route{"/b", "", nullptr, [](const RouteState&) { return QStringLiteral("/a/"); }});
    config.routes.push_back(Route{"/self", "", nullptr, [](const RouteState&) { return QStringLiteral("/self/"); }});
    config.redirect = [](const RouteState& state) -> std::optional<QString> {
        // /rN -> /r(N+1) until the chain's end given in the query
        const int n = state.path.mid(2).toInt();
        const int end = state.queryParameter("end").value_or("0").toInt();
        if (state.path.startsWith(QLatin1String("/r")) && n < end)
            return QStringLiteral("/r%1?end=%2").arg(n + 1).arg(end);
        return std::nullopt;
    };
    const RouteTable table(std::move(config));

    EXPECT_EQ(table.resolve("/r1?end=6").state.location, QStringLiteral("/r6?end=6")); // five redirects are fine
    // At "/r6" six locations have been visited and "/r7" is wanted; six is over the default limit
    // of five, so the chain fails although "/r7" exists and does not repeat.
    const RouteTable::Resolution tooLong = table.resolve("/r1?end=7");
    EXPECT_EQ(tooLong.route, nullptr);
    EXPECT_TRUE(tooLong.state.error.startsWith(QLatin1String("Too many redirects")))
        << tooLong.state.error.toStdString();

    const RouteTable::Resolution loop = table.resolve("/a");
    EXPECT_EQ(loop.route, nullptr);
    // The failure names the location asked for, not "/b?x=1" where the loop was noticed.
    EXPECT_EQ(loop.state.location, QStringLiteral("/a"));
    EXPECT_TRUE(loop.state.error.startsWith(QLatin1String("Redirect loop"))) << loop.state.error.toStdString();

    // A redirect to the same place is no redirect.
    EXPECT_EQ(table.resolve("/self").state.location, QStringLiteral("/self"));
    // The target "/self/" normalises to the current "/self", so the match is returned before the
    // loop check could find it among the visited locations.
    EXPECT_TRUE(table.resolve("/self").state.error.isEmpty());
}

TEST(RouteTableTest, BuildsNamedLocationsThatMatchBack)
{
    const bool signedIn = true;
    const RouteTable table(sampleConfig(&signedIn));

    // The slash in the value must become "%2F"; left as it is, it would split the parameter into
    // two segments and the pattern would no longer fit.
    const QString preview = table.namedLocation("templatePreview", {{"templateUid", "a b/c"}},
                                                {{"title", QStringLiteral("Zażółć & co=1")}});
    // Letters outside ASCII are encoded byte by byte from UTF-8, so "ż" becomes "%C5%BC". The "&"
    // and "=" of the value are encoded too and cannot be taken for separators.
    EXPECT_EQ(preview,
              QStringLiteral("/search/template_preview/a%20b%2Fc?title=Za%C5%BC%C3%B3%C5%82%C4%87%20%26%20co%3D1"));
    const RouteState state = table.match(preview).state;
    EXPECT_EQ(state.name, QStringLiteral("templatePreview"));
    EXPECT_EQ(state.pathParameter("templateUid"), QStringLiteral("a b/c"));
    EXPECT_EQ(state.queryParameter("title"), QStringLiteral("Zażółć & co=1"));
    // A survey title as stored, with markup, a fragment sign and a question mark.
    const QString stored = QStringLiteral("**Ocena** & <b>opieki</b> #1? __100%__+");
    // Unencoded, "#" would cut the title off and "&" would start another item. The "+" has to come
    // back as a plus, and "100%" must not be read as the start of an encoded byte.
    EXPECT_EQ(table.match(table.namedLocation("templatePreview", {{"templateUid", "T"}}, {{"title", stored}}))
                  .state.queryParameter("title"),
              stored);

    // The segments follow the pattern's order, not the order in which the parameters are given.
    EXPECT_EQ(table.namedLocation("questionDetails", {{"questionId", "7"}, {"shortTemplateUid", "X1"}}),
              QStringLiteral("/summary/question/X1/7"));
    EXPECT_EQ(table.namedLocation("search"), QStringLiteral("/search"));
    // The cast discards the result, which is marked nodiscard; the call is made for its exception.
    EXPECT_THROW((void)table.namedLocation("nowhere"), std::invalid_argument);
    // Only one of the two parameters is given, so building stops at the missing
    // "shortTemplateUid".
    EXPECT_THROW((void)table.namedLocation("questionDetails", {{"questionId", "7"}}), std::invalid_argument);
}

TEST(RouteTableTest, RefusesMalformedTables)
{
    // One name is at the top level and the other inside a shell, which shows that both share one
    // set of names.
    RouterConfig repeated;
    repeated.routes.push_back(Route{"/a", "same", nullptr, nullptr});
    repeated.routes.push_back(ShellRoute{nullptr, {Route{"/b", "same", nullptr, nullptr}}});
    EXPECT_THROW(RouteTable{std::move(repeated)}, std::invalid_argument);

    // The path lacks its leading slash. Locations given to match() get one added, but a pattern is
    // refused.
    RouterConfig relative;
    relative.routes.push_back(Route{"a", "", nullptr, nullptr});
    EXPECT_THROW(RouteTable{std::move(relative)}, std::invalid_argument);
}

} // namespace
