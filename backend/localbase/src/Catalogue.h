#pragma once

#include <map>
#include <string>
#include <vector>

namespace veskar::localbase {

// The validated set of names the REST layer may emit into SQL: the app's tables as they exist in
// schema public, read from the database's own catalogue.

struct Column
{
    std::string name;
    std::string type; // format_type() text, used for casts of bound values
};

struct Table
{
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;

    const Column* column(const std::string& columnName) const
    {
        for (const auto& c : columns)
            if (c.name == columnName)
                return &c;
        return nullptr;
    }
};

struct ForeignKey
{
    std::string name;
    std::string table; // the referencing table
    std::vector<std::string> columns;
    std::string refTable;
    std::vector<std::string> refColumns;
};

struct Catalogue
{
    std::map<std::string, Table> tables;
    std::vector<ForeignKey> foreignKeys;

    const Table* table(const std::string& tableName) const
    {
        const auto it = tables.find(tableName);
        return it == tables.end() ? nullptr : &it->second;
    }
};

// The tables the REST layer serves; nothing else in the database is reachable by path.
inline const std::vector<std::string>& exposedTables()
{
    static const std::vector<std::string> names = {"User",     "JOS",          "Template",  "Question",       "Answer",
                                                   "ScanPage", "AnswerOnScan", "AnswerTag", "AnswerOnScanTag"};
    return names;
}

// Double-quoted SQL identifier.
inline std::string quoteIdent(const std::string& name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace veskar::localbase
