#pragma once

// Turning backend replies into values or typed failures. Error texts carry the server's message and
// code only: never a header, a request body or a token.

#include "veskar/backend/BackendClient.h"

#include <nlohmann/json_fwd.hpp>

namespace veskar::backend::detail {

/// The reply's JSON; throws a plain failure for a body that does not parse. An empty body gives null.
nlohmann::ordered_json parseJson(const HttpReply& reply);
/// Status >= 300 from the REST layer: a PostgrestException with the server's own code and the status.
[[noreturn]] void throwRestFailure(const HttpReply& reply);
[[noreturn]] void throwAuthFailure(const HttpReply& reply);
[[noreturn]] void throwStorageFailure(const HttpReply& reply);

} // namespace veskar::backend::detail
