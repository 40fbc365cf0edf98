/*
 * Turns parsed REST requests into PostgreSQL statements with placeholders. For tables, a Builder
 * assembles the text: it hands out aliases and placeholders, writes column lists, embeds and WHERE
 * clauses, and keeps the error that a failed step leaves behind. Names are checked against the
 * catalogue before they enter the SQL, and a refused request comes back as a RestError instead of
 * a Statement. Reads and writes that return rows yield the same three columns, so one reader can
 * handle both. Function calls do without a Builder and are made from the function's described
 * parameters.
 */
#include "SqlBuilder.h"

#include <algorithm>
#include <set>

namespace veskar::localbase {

namespace {

using nlohmann::json;

// State of one statement under construction. A method that fails returns nullopt after setting
// m_error, so a caller may dereference m_error only in that case. Once m_statement has been moved
// out the object is spent, and the next statement needs a new Builder.
class Builder
{
public:
    explicit Builder(const Catalogue& catalogue)
        : m_catalogue(catalogue)
    {
    }

    // Stores the value and returns its placeholder. The size is read after the push because
    // PostgreSQL counts from 1: the first value gives "$1", the second "$2". A stored value must
    // also appear in the SQL text, since it takes up a number either way.
    std::string param(std::optional<std::string> value)
    {
        m_statement.params.push_back(std::move(value));
        return "$" + std::to_string(m_statement.params.size());
    }
    // Gives t0, t1 and so on, so that nested embeds never share an alias. A read draws t0 for its
    // top level; the writes use the fixed name t0 without calling this.
    std::string nextAlias() { return "t" + std::to_string(m_aliases++); }

    // Column list of one level, embeds as correlated subqueries; nullopt with m_error set on failure.
    std::optional<std::string> selectList(const Table& table, const std::string& alias,
                                          const std::vector<SelectItem>& items)
    {
        std::vector<std::string> parts;
        // An empty list means every column, the same as a star. An embed without children takes
        // this path too.
        if (items.empty()) {
            for (const auto& c : table.columns)
                parts.push_back(alias + "." + quoteIdent(c.name));
        }
        for (const auto& item : items) {
            switch (item.kind) {
            case SelectItem::Kind::Star:
                for (const auto& c : table.columns)
                    parts.push_back(alias + "." + quoteIdent(c.name));
                break;
            case SelectItem::Kind::Column:
                // The check is made against the table of this level, so a child's column cannot be
                // named at the parent's level.
                if (!table.column(item.name)) {
                    m_error = unknownColumn(table, item.name);
                    return std::nullopt;
                }
                parts.push_back(alias + "." + quoteIdent(item.name));
                break;
            case SelectItem::Kind::Embed: {
                // embed calls selectList again for the child's items, so the nesting goes as deep
                // as the request does. This level's alias is passed on because the subquery's join
                // condition refers to it.
                auto sub = embed(table, alias, item);
                if (!sub)
                    return std::nullopt;
                // The name given here becomes the key in the JSON row.
                parts.push_back(*sub + " AS " + quoteIdent(item.alias.empty() ? item.name : item.alias));
                break;
            }
            }
        }
        std::string out;
        for (std::size_t i = 0; i < parts.size(); ++i)
            out += (i ? ", " : "") + parts[i];
        return out;
    }

    // Builds a related table as a subquery in the column list. The foreign key decides the form:
    // held by the child it gives an array of rows, held by the parent it gives one object. Exactly
    // one foreign key path must link the two tables.
    std::optional<std::string> embed(const Table& parent, const std::string& parentAlias, const SelectItem& item)
    {
        const Table* child = m_catalogue.table(item.name);
        std::vector<const ForeignKey*> toMany, toOne;
        if (child) {
            for (const auto& fk : m_catalogue.foreignKeys) {
                // Both tests run on each key, so a key from a table to itself lands in both lists.
                // Embedding such a table in itself therefore counts two paths and ends in the 300
                // reply below.
                if (fk.table == child->name && fk.refTable == parent.name)
                    toMany.push_back(&fk);
                if (fk.table == parent.name && fk.refTable == child->name)
                    toOne.push_back(&fk);
            }
        }
        const std::size_t paths = toMany.size() + toOne.size();
        if (!child || paths == 0) {
            m_error = restError(400, "PGRST200",
                                "Could not find a relationship between '" + parent.name + "' and '" + item.name
                                    + "' in the schema cache",
                                std::string("Searched for a foreign key relationship between '") + parent.name
                                    + "' and '" + item.name + "' in the schema 'public', but no matches were found.");
            return std::nullopt;
        }
        // No key is preferred over another: a child with two columns that refer to the same
        // parent, say an author and an editor, gives paths = 2 and is refused.
        if (paths > 1) {
            m_error = restError(300, "PGRST201",
                                "Could not embed because more than one relationship was found for '" + parent.name
                                    + "' and '" + item.name + "'");
            return std::nullopt;
        }
        // Drawn before the recursion, so the first child is t1 and an embed inside it t2.
        const std::string alias = nextAlias();
        auto columns = selectList(*child, alias, item.children);
        if (!columns)
            return std::nullopt;
        std::string on;
        if (!toMany.empty()) {
            const ForeignKey& fk = *toMany.front();
            // A composite key gives one equality for each pair of columns; columns and refColumns
            // are matched by position.
            for (std::size_t i = 0; i < fk.columns.size(); ++i)
                on += std::string(i ? " AND " : "") + alias + "." + quoteIdent(fk.columns[i]) + " = " + parentAlias
                      + "." + quoteIdent(fk.refColumns[i]);
            // json_agg over no rows is NULL, hence the coalesce to an empty array. The ORDER BY
            // stands in the inner query, so the aggregate receives the rows already sorted. For
            // alias t1 the inner query is named _t1, which keeps the two levels apart.
            return "(SELECT coalesce(json_agg(_" + alias + "), '[]') FROM (SELECT " + *columns + " FROM public."
                   + quoteIdent(child->name) + " " + alias + " WHERE " + on + orderByKey(*child, alias) + ") _" + alias
                   + ")";
        }
        // The parent holds the key here, so the sides swap and refColumns belong to the child.
        // Without a matching row, or with NULL in the parent's key column, the subquery yields
        // NULL and not an empty object.
        const ForeignKey& fk = *toOne.front();
        for (std::size_t i = 0; i < fk.columns.size(); ++i)
            on += std::string(i ? " AND " : "") + alias + "." + quoteIdent(fk.refColumns[i]) + " = " + parentAlias + "."
                  + quoteIdent(fk.columns[i]);
        return "(SELECT row_to_json(_" + alias + ") FROM (SELECT " + *columns + " FROM public."
               + quoteIdent(child->name) + " " + alias + " WHERE " + on + " LIMIT 1) _" + alias + ")";
    }

    // Gives embedded arrays a settled order. A table without a primary key gets no ORDER BY, and
    // its order is then up to the database.
    static std::string orderByKey(const Table& table, const std::string& alias)
    {
        if (table.primaryKey.empty())
            return std::string();
        std::string out = " ORDER BY ";
        for (std::size_t i = 0; i < table.primaryKey.size(); ++i)
            out += (i ? ", " : "") + alias + "." + quoteIdent(table.primaryKey[i]);
        return out;
    }

    // Joins the filters with AND in the order given. No filters give an empty string, so callers
    // can append the result as it stands, and those that must not touch a whole table check for
    // filters first. A failure may leave parameters of earlier filters behind, so the Builder has
    // to be dropped then.
    std::optional<std::string> where(const Table& table, const std::string& alias, const std::vector<Filter>& filters)
    {
        std::string out;
        for (const auto& f : filters) {
            const Column* column = table.column(f.column);
            if (!column) {
                m_error = unknownColumn(table, f.column);
                return std::nullopt;
            }
            const std::string lhs = alias + "." + quoteIdent(column->name);
            std::string cond;
            switch (f.op) {
            case FilterOp::Eq:
                // The value is held as a string, and the cast makes the comparison follow the
                // column's type: as integers 10 is greater than 9, as text it would sort before
                // it. The other comparisons rely on the same cast.
                cond = lhs + " = " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::Neq:
                cond = lhs + " <> " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::Gt:
                cond = lhs + " > " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::Gte:
                cond = lhs + " >= " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::Lt:
                cond = lhs + " < " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::Lte:
                cond = lhs + " <= " + param(f.value) + "::" + column->type;
                break;
            case FilterOp::In: {
                std::string list;
                try {
                    // The whole list becomes one JSON parameter, so three values still take one
                    // placeholder, and the SQL unpacks and casts them one by one. An empty list
                    // matches no row. dump throws on bytes that are not UTF-8, which the catch
                    // below turns into a 400.
                    list = json(f.list).dump();
                } catch (const json::exception&) {
                    m_error = restError(400, "22021", "invalid byte sequence for encoding \"UTF8\"");
                    return std::nullopt;
                }
                cond = lhs + " = ANY (SELECT _v.value::" + column->type + " FROM json_array_elements_text("
                       + param(list) + "::json) AS _v(value))";
                break;
            }
            case FilterOp::Is:
                // NULL needs IS, because a comparison with = NULL is never true. The words are
                // written into the SQL, as PostgreSQL takes no placeholder after IS. Whatever is
                // neither null nor true ends as IS FALSE, so the permitted values have to be
                // settled before this point.
                cond = lhs + (f.value == "null" ? " IS NULL" : f.value == "true" ? " IS TRUE" : " IS FALSE");
                break;
            }
            out += (out.empty() ? " WHERE " : " AND ") + cond;
        }
        return out;
    }

    static RestError unknownColumn(const Table& table, const std::string& column)
    {
        return restError(400, "42703", "column " + table.name + "." + column + " does not exist");
    }

    const Catalogue& m_catalogue;
    Statement m_statement;
    std::optional<RestError> m_error;
    int m_aliases = 0;
};

// Keys of the body's objects, each checked against the table.
std::variant<std::vector<std::string>, RestError> bodyColumns(const Table& table, const json& body)
{
    // Collects the union of the keys, each once and in the order first seen:
    // [{"a":1},{"a":2,"b":3}] gives a, b. The first unknown key or non-object row ends the work
    // with an error. An empty array or object gives an empty list and no error, which both callers
    // then refuse.
    std::vector<std::string> keys;
    std::set<std::string> seen;
    auto take = [&](const json& object) -> std::optional<RestError> {
        if (!object.is_object())
            return restError(400, "PGRST102", "All object keys must match", "Body rows must be objects");
        for (const auto& [key, value] : object.items()) {
            (void)value;
            if (!table.column(key))
                return restError(400, "PGRST204",
                                 "Could not find the '" + key + "' column of '" + table.name + "' in the schema cache");
            if (seen.insert(key).second)
                keys.push_back(key);
        }
        return std::nullopt;
    };
    if (body.is_array()) {
        for (const auto& row : body)
            if (auto e = take(row))
                return *e;
    } else if (auto e = take(body)) {
        return *e;
    }
    return keys;
}

// A write as built, or, when the caller wants the rows back, wrapped so that they come back as JSON.
Statement finishWrite(Builder& b, const std::string& sql, const Preferences& prefer, const std::string& returning = "*")
{
    // The write becomes a CTE whose RETURNING rows the outer SELECT packs into a single result
    // row. A write that touches nothing gives '[]', 0 and NULL. Without representation the shape
    // stays Nothing.
    if (prefer.representation) {
        b.m_statement.sql =
            "WITH _w AS (" + sql + " RETURNING " + returning
            + ") SELECT coalesce(json_agg(_w), '[]')::text, count(*), (json_agg(_w) -> 0)::text FROM _w";
        b.m_statement.shape = Statement::Shape::Rows;
    } else {
        b.m_statement.sql = sql;
    }
    return std::move(b.m_statement);
}

} // namespace

// Missing details or hint are written as JSON null and not left out, so the body has the same four
// keys each time. ordered_json keeps them in the order set here.
RestError restError(int status, std::string code, std::string message, std::optional<std::string> details,
                    std::optional<std::string> hint)
{
    RestError e;
    e.status = status;
    e.body = nlohmann::ordered_json::object();
    e.body["code"] = std::move(code);
    e.body["details"] = details ? nlohmann::ordered_json(*details) : nlohmann::ordered_json(nullptr);
    e.body["hint"] = hint ? nlohmann::ordered_json(*hint) : nlohmann::ordered_json(nullptr);
    e.body["message"] = std::move(message);
    return e;
}

// Splits the header at commas and ignores tokens it does not know. For return= the last token
// wins, while both resolution flags can end up set; buildInsert then lets ignoring win over
// merging.
Preferences parsePrefer(const std::string& header)
{
    Preferences p;
    std::size_t start = 0;
    // With <= an empty header still gets one pass, with an empty token that matches nothing. After
    // the last token start becomes size + 1, which ends the loop.
    while (start <= header.size()) {
        std::size_t end = header.find(',', start);
        if (end == std::string::npos)
            end = header.size();
        std::string token = header.substr(start, end - start);
        // Removes blanks anywhere in the token, so a header written with a space after the comma
        // matches. The comparison stays case-sensitive.
        token.erase(std::remove_if(token.begin(), token.end(), [](char c) { return c == ' ' || c == '\t'; }),
                    token.end());
        if (token == "return=representation")
            p.representation = true;
        else if (token == "return=minimal")
            p.representation = false;
        else if (token == "resolution=ignore-duplicates")
            p.ignoreDuplicates = true;
        else if (token == "resolution=merge-duplicates")
            p.mergeDuplicates = true;
        start = end + 1;
    }
    return p;
}

// Placeholders are numbered filters first, then limit, then offset: with two single-value filters,
// the limit is $3 and the offset $4. Embeds add none.
std::variant<Statement, RestError> buildRead(const Catalogue& catalogue, const Table& table, const ParsedQuery& query)
{
    Builder b(catalogue);
    const std::string alias = b.nextAlias();
    auto columns = b.selectList(table, alias, query.select);
    if (!columns)
        return *b.m_error;
    auto where = b.where(table, alias, query.filters);
    if (!where)
        return *b.m_error;

    std::string order;
    // Requested terms come first, in their given order. Without an explicit choice for NULLs the
    // PostgreSQL default holds: last when ascending, first when descending.
    for (const auto& term : query.order) {
        if (!table.column(term.column))
            return Builder::unknownColumn(table, term.column);
        order += (order.empty() ? " ORDER BY " : ", ") + alias + "." + quoteIdent(term.column)
                 + (term.descending ? " DESC" : " ASC");
        if (term.nullsFirst)
            order += *term.nullsFirst ? " NULLS FIRST" : " NULLS LAST";
    }
    // The key as the final tie-breaker keeps paging stable.
    for (const auto& key : table.primaryKey)
        order += (order.empty() ? " ORDER BY " : ", ") + alias + "." + quoteIdent(key);

    std::string paging;
    if (query.limit)
        paging += " LIMIT " + b.param(std::to_string(*query.limit)) + "::bigint";
    if (query.offset)
        paging += " OFFSET " + b.param(std::to_string(*query.offset)) + "::bigint";

    // LIMIT and OFFSET stand in the inner query, so count(*) counts the rows of this page and not
    // all rows that match. The third column is the first element of the array, NULL when the page
    // is empty.
    b.m_statement.sql = "SELECT coalesce(json_agg(_r), '[]')::text, count(*), (json_agg(_r) -> 0)::text FROM (SELECT "
                        + *columns + " FROM public." + quoteIdent(table.name) + " " + alias + *where + order + paging
                        + ") _r";
    b.m_statement.shape = Statement::Shape::Rows;
    return std::move(b.m_statement);
}

// Lets the database turn the body into rows of the table's own type and inserts the columns that
// the body names. bodyText must be the text body was parsed from, because the checks look at body
// while bodyText is what reaches the database.
std::variant<Statement, RestError> buildInsert(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const nlohmann::json& body, const std::string& bodyText,
                                               const Preferences& prefer)
{
    if (!query.filters.empty() || query.limit || query.offset || !query.order.empty())
        return restError(400, "PGRST100", "an insert takes no filters, order or paging");
    if (!body.is_object() && !body.is_array())
        return restError(400, "PGRST102", "Empty or invalid json");
    auto keys = bodyColumns(table, body);
    if (auto* e = std::get_if<RestError>(&keys))
        return *e;
    const auto& columns = std::get<std::vector<std::string>>(keys);
    // Catches {}, [] and [{}], which would leave the column list of the INSERT empty.
    if (columns.empty())
        return restError(400, "PGRST102", "Empty or invalid json", "The body names no column");
    for (const auto& c : query.onConflict)
        if (!table.column(c))
            return Builder::unknownColumn(table, c);

    Builder b(catalogue);
    std::string list, values;
    // A column that no row names stays out of the list and takes its default. One that only some
    // rows name is in the list for all of them: with [{"a":1},{"a":2,"b":3}] the first row gets
    // NULL for b, not b's default.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        list += (i ? ", " : "") + quoteIdent(columns[i]);
        values += (i ? ", " : "") + std::string("_b.") + quoteIdent(columns[i]);
    }
    // json_populate_recordset expects an array, so {"a":1} is wrapped to [{"a":1}].
    const std::string rows = body.is_array() ? bodyText : "[" + bodyText + "]";
    std::string sql = "INSERT INTO public." + quoteIdent(table.name) + " AS t0 (" + list + ") SELECT " + values
                      + " FROM json_populate_recordset(NULL::public." + quoteIdent(table.name) + ", " + b.param(rows)
                      + "::json) AS _b";
    // Conflict columns alone change nothing: without a resolution preference a duplicate fails as
    // in a plain insert.
    if (!query.onConflict.empty() && (prefer.ignoreDuplicates || prefer.mergeDuplicates)) {
        std::string target;
        for (std::size_t i = 0; i < query.onConflict.size(); ++i)
            target += (i ? ", " : "") + quoteIdent(query.onConflict[i]);
        std::string updates;
        // Conflict columns are left out of the update because they already match. With target id
        // and body columns id and name this gives DO UPDATE SET "name" = EXCLUDED."name". With id
        // alone, or when duplicates are ignored, updates stays empty and the clause becomes DO
        // NOTHING; rows skipped that way are also absent from RETURNING.
        if (prefer.mergeDuplicates && !prefer.ignoreDuplicates) {
            for (const auto& c : columns) {
                if (std::find(query.onConflict.begin(), query.onConflict.end(), c) != query.onConflict.end())
                    continue;
                updates += (updates.empty() ? "" : ", ") + quoteIdent(c) + " = EXCLUDED." + quoteIdent(c);
            }
        }
        sql += " ON CONFLICT (" + target + ")" + (updates.empty() ? " DO NOTHING" : " DO UPDATE SET " + updates);
    }
    return finishWrite(b, sql, prefer);
}

// Gives all rows that match the filters the values of one object. Columns the body leaves out
// never enter SET and so keep their values, although json_populate_record yields NULL for them. An
// explicit null in the body does set NULL.
std::variant<Statement, RestError> buildUpdate(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const nlohmann::json& body, const std::string& bodyText,
                                               const Preferences& prefer)
{
    if (!body.is_object())
        return restError(400, "PGRST102", "Empty or invalid json", "The body must be one object");
    // Without a filter the statement would change the whole table, so it is refused before any SQL
    // is built.
    if (query.filters.empty())
        return restError(400, "21000", "UPDATE requires a WHERE clause");
    auto keys = bodyColumns(table, body);
    if (auto* e = std::get_if<RestError>(&keys))
        return *e;
    const auto& columns = std::get<std::vector<std::string>>(keys);
    if (columns.empty())
        return restError(400, "PGRST102", "Empty or invalid json", "The body names no column");

    Builder b(catalogue);
    std::string sets;
    for (std::size_t i = 0; i < columns.size(); ++i)
        sets += (i ? ", " : "") + quoteIdent(columns[i]) + " = _b." + quoteIdent(columns[i]);
    // Drawn before the filters, so the body is $1 and the first filter value is $2.
    const std::string bodyParam = b.param(bodyText);
    auto where = b.where(table, "t0", query.filters);
    if (!where)
        return *b.m_error;
    const std::string sql = "UPDATE public." + quoteIdent(table.name) + " AS t0 SET " + sets
                            + " FROM json_populate_record(NULL::public." + quoteIdent(table.name) + ", " + bodyParam
                            + "::json) AS _b" + *where;
    // RETURNING * would also return _b's columns; name the table's own.
    std::string returning;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        returning += (i ? ", " : "") + std::string("t0.") + quoteIdent(table.columns[i].name);
    return finishWrite(b, sql, prefer, returning);
}

std::variant<Statement, RestError> buildDelete(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const Preferences& prefer)
{
    if (query.filters.empty())
        return restError(400, "21000", "DELETE requires a WHERE clause");
    Builder b(catalogue);
    auto where = b.where(table, "t0", query.filters);
    if (!where)
        return *b.m_error;
    const std::string sql = "DELETE FROM public." + quoteIdent(table.name) + " AS t0" + *where;
    // DELETE has no second source here, so the default RETURNING * gives just the table's own
    // columns.
    return finishWrite(b, sql, prefer);
}

// Names the attempted signature by its sorted body keys, as in public.f(a, b). A body that is not
// an object gives empty parentheses.
RestError functionNotFound(const std::string& name, const nlohmann::json& body)
{
    std::vector<std::string> keys;
    if (body.is_object())
        for (const auto& [key, value] : body.items()) {
            (void)value;
            keys.push_back(key);
        }
    std::sort(keys.begin(), keys.end());
    std::string list;
    for (std::size_t i = 0; i < keys.size(); ++i)
        list += (i ? ", " : "") + keys[i];
    RestError e =
        restError(404, "PGRST202", "Could not find the function public." + name + "(" + list + ") in the schema cache");
    return e;
}

std::variant<Statement, RestError> buildRpc(const FunctionInfo& function, const nlohmann::json& body,
                                            const std::string& bodyText)
{
    if (!body.is_object())
        return restError(400, "PGRST102", "Empty or invalid json", "The body must be one object");
    std::vector<const FunctionArg*> used;
    // First half of the match: each body key must be a parameter of the function.
    for (const auto& item : body.items()) {
        const std::string key = item.key();
        const auto it = std::find_if(function.inputs.begin(), function.inputs.end(),
                                     [&](const FunctionArg& a) { return a.name == key; });
        if (it == function.inputs.end())
            return functionNotFound(function.name, body);
    }
    // Second half: each parameter must be in the body or have a default. One that is left out does
    // not enter used, so the database fills in its default. An unnamed parameter cannot be passed
    // by name, which makes the whole function count as not found.
    for (const auto& arg : function.inputs) {
        if (arg.name.empty())
            return functionNotFound(function.name, body);
        if (body.contains(arg.name))
            used.push_back(&arg);
        else if (!arg.hasDefault)
            return functionNotFound(function.name, body);
    }

    Statement s;
    std::string call = "public." + quoteIdent(function.name) + "(";
    std::string record;
    // Both strings come from the same list and must stay in step. For a integer and b text the
    // call reads "a" => _a."a", "b" => _a."b" and the record "a" integer, "b" text; those types
    // let json_to_record convert the values.
    for (std::size_t i = 0; i < used.size(); ++i) {
        call += (i ? ", " : "") + quoteIdent(used[i]->name) + " => _a." + quoteIdent(used[i]->name);
        record += (i ? ", " : "") + quoteIdent(used[i]->name) + " " + used[i]->type;
    }
    call += ")";
    std::string from;
    // json_to_record needs at least one column in its definition list, so a call without arguments
    // has neither this FROM nor a parameter.
    if (!used.empty()) {
        s.params.push_back(bodyText);
        from = " FROM json_to_record($1::json) AS _a(" + record + ")";
    }
    // A set is called in FROM so that its rows can be aggregated, and LATERAL lets its arguments
    // read _a. This test comes first, so returnsSet wins over returnsVoid.
    if (function.returnsSet) {
        s.sql = "SELECT coalesce(json_agg(_r), '[]')::text, count(*), (json_agg(_r) -> 0)::text FROM (SELECT _f.*"
                + (used.empty() ? " FROM " + call + " AS _f" : from + " CROSS JOIN LATERAL " + call + " AS _f")
                + ") _r";
        s.shape = Statement::Shape::Rows;
    } else if (function.returnsVoid) {
        // The call still runs for its effects; the shape stays Nothing because there is no value
        // to read.
        s.sql = "SELECT " + call + from;
    } else {
        // to_json of a NULL result is SQL NULL and not the text null, so the single value may be
        // NULL.
        s.sql = "SELECT to_json(" + call + ")::text" + from;
        s.shape = Statement::Shape::Scalar;
    }
    return s;
}

} // namespace veskar::localbase
