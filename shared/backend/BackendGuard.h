#pragma once

// guard with the backend client's failures mapped: transport, auth, database and storage failures.

#include "core/Guard.h"

#include <chrono>
#include <exception>
#include <optional>

namespace veskar {

/// The backend mapping: transport failures, auth, database and storage failures; null for the rest.
AppErrorPtr tryMapSupabaseError(const std::exception_ptr& error, const StackTrace& stackTrace);

/// Whether repeating the operation that threw `error` may succeed (network failures and time-outs).
bool isTransientException(const std::exception_ptr& error);

template<typename Body>
auto guardSupabase(Body body, QString context, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    return guard(std::move(body), std::move(context), GuardOptions{&tryMapSupabaseError, timeout});
}

} // namespace veskar
