/*
 * Turns a caught exception into the AppError that guard returns, and logs it on the way.
 * catchFailure is the entry: an AppError passes through as a clone, while anything else is logged
 * with a fresh stack trace and goes to toAppError, which asks the feature's mapper first and then
 * applies the generic rules with classifyFailure.
 */
#include "core/Guard.h"

#include <veskar/io/FileSystemException.h>
#include <veskar/io/SocketException.h>

#include <filesystem>

namespace veskar {

namespace detail {

AppErrorPtr toAppError(const std::exception_ptr& error, const StackTrace& stackTrace, const ErrorMapper& mapError)
{
    if (mapError) {
        if (auto mapped = mapError(error, stackTrace))
            return mapped;
    }
    // File errors are caught here rather than through classifyFailure because their path is at
    // hand only in the typed handler.
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.clone();
    } catch (const FileSystemException& e) {
        return std::make_shared<FileAccessError>(e.path(), error, stackTrace);
    } catch (const std::filesystem::filesystem_error& e) {
        std::optional<QString> path;
        // An empty path1 leaves path unset instead of reporting an empty path.
        if (!e.path1().empty())
            path = QString::fromStdString(e.path1().string());
        return std::make_shared<FileAccessError>(path, error, stackTrace);
    } catch (...) {
    }
    switch (classifyFailure(error)) {
    case FailureKind::Socket:
        return std::make_shared<NetworkError>(error, stackTrace);
    case FailureKind::Timeout:
        return std::make_shared<TimeoutError>(error, stackTrace);
    case FailureKind::FileSystem:
    case FailureKind::Other:
        break;
    }
    return std::make_shared<UnexpectedError>(std::nullopt, error, stackTrace);
}

AppErrorPtr catchFailure(const std::exception_ptr& failure, const QString& context, const ErrorMapper& mapError)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        auto error = e.clone();
        appLogger().appError(*error, context);
        return error;
    } catch (...) {
    }
    // Skipping one frame besides capture's own drops catchFailure, so the trace begins at its
    // caller.
    const auto stackTrace = StackTrace::capture(1);
    appLogger().e(context, failure, stackTrace);
    return toAppError(failure, stackTrace, mapError);
}

} // namespace detail

FailureKind classifyFailure(const std::exception_ptr& error)
{
    // rethrow_exception must not be given a null pointer, so null is settled first.
    if (!error)
        return FailureKind::Other;
    try {
        std::rethrow_exception(error);
    } catch (const SocketException&) {
        return FailureKind::Socket;
    } catch (const async::TimeoutException&) {
        return FailureKind::Timeout;
    } catch (const FileSystemException&) {
        return FailureKind::FileSystem;
    } catch (const std::filesystem::filesystem_error&) {
        return FailureKind::FileSystem;
    } catch (...) {
        return FailureKind::Other;
    }
}

} // namespace veskar
