#include "shared/backend/BackendGuard.h"

#include <veskar/backend/BackendFailures.h>

namespace veskar {

AppErrorPtr tryMapSupabaseError(const std::exception_ptr& error, const StackTrace& stackTrace)
{
    try {
        std::rethrow_exception(error);
    } catch (const backend::RequestAbortedException&) {
        return nullptr; // an aborted request is not a network failure
    } catch (const backend::HttpClientException&) {
        return std::make_shared<NetworkError>(error, stackTrace);
    } catch (const backend::AuthException&) {
        return std::make_shared<UnauthorizedError>(error, stackTrace);
    } catch (const backend::PostgrestException& e) {
        // The session is gone: a 401 reply, or the REST layer's codes for a missing, invalid or expired
        // token (older servers say PGRST301 for all of them, newer ones PGRST302 / PGRST303).
        if (e.status() == 401 || e.code() == QLatin1String("PGRST301") || e.code() == QLatin1String("PGRST302")
            || e.code() == QLatin1String("PGRST303"))
            return std::make_shared<UnauthorizedError>(error, stackTrace);
        return std::make_shared<ServerError>(e.code(), error, stackTrace);
    } catch (const backend::StorageException& e) {
        return std::make_shared<ServerError>(e.statusCode(), error, stackTrace);
    } catch (...) {
        return nullptr;
    }
}

bool isTransientException(const std::exception_ptr& error)
{
    if (!error)
        return false;
    return detail::toAppError(error, StackTrace(), &tryMapSupabaseError)->isTransient();
}

} // namespace veskar
