#pragma once

#include "Catalogue.h"
#include "Grammar.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veskar::localbase {

struct RestError
{
    int status = 400;
    nlohmann::ordered_json body;
};

RestError restError(int status, std::string code, std::string message,
                    std::optional<std::string> details = std::nullopt, std::optional<std::string> hint = std::nullopt);

// SQL text made only of catalogue names and placeholders; every request value is in params.
struct Statement
{
    std::string sql;
    std::vector<std::optional<std::string>> params;
    // Rows: one result row of (json array text, row count, first row text). Scalar: one JSON value.
    enum class Shape { Nothing, Rows, Scalar };
    Shape shape = Shape::Nothing;
};

struct Preferences
{
    bool representation = false;
    bool ignoreDuplicates = false;
    bool mergeDuplicates = false;
};

Preferences parsePrefer(const std::string& header);

// GET: one row of (json array, count, first element).
std::variant<Statement, RestError> buildRead(const Catalogue& catalogue, const Table& table, const ParsedQuery& query);

// body is the parsed request body (object, or array of objects for inserts); bodyText its text.
std::variant<Statement, RestError> buildInsert(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const nlohmann::json& body, const std::string& bodyText,
                                               const Preferences& prefer);
std::variant<Statement, RestError> buildUpdate(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const nlohmann::json& body, const std::string& bodyText,
                                               const Preferences& prefer);
std::variant<Statement, RestError> buildDelete(const Catalogue& catalogue, const Table& table, const ParsedQuery& query,
                                               const Preferences& prefer);

// A database function as the catalogue describes it at call time.
struct FunctionArg
{
    std::string name;
    std::string type;
    bool hasDefault = false;
};

struct FunctionInfo
{
    std::string name;
    std::vector<FunctionArg> inputs;
    bool returnsSet = false;
    bool returnsVoid = false;
};

// Checks the body keys against the parameters (PGRST202 otherwise) and builds the call.
std::variant<Statement, RestError> buildRpc(const FunctionInfo& function, const nlohmann::json& body,
                                            const std::string& bodyText);
RestError functionNotFound(const std::string& name, const nlohmann::json& body);

} // namespace veskar::localbase
