/*
 * Sorts start-up exceptions by rethrowing them and seeing which catch clause takes them. One
 * function decides which failures get a custom error from the guards, the other gives the error
 * screen an AppError for whatever it receives.
 */
#include "app/bootstrap/BootstrapErrors.h"

#include <veskar/async/Timeout.h>
#include <veskar/backend/BackendFailures.h>
#include <veskar/io/FileSystemException.h>

#include <filesystem>

namespace veskar::app {

QString BootstrapUnexpectedError::displayMessage() const
{
    return QStringLiteral("Spróbuj ponownie. Jeśli problem się powtarza, skontaktuj się z pomocą techniczną.");
}

AppErrorPtr mapBootstrapError(const std::exception_ptr& error, const StackTrace& stackTrace)
{
    try {
        // The pointer must not be null, since rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const AppError&) {
        return nullptr; // passes through guard unchanged
    } catch (const backend::SocketException&) {
        return nullptr;
    } catch (const async::TimeoutException&) {
        return nullptr;
    } catch (const FileSystemException&) {
        return nullptr;
    } catch (const std::filesystem::filesystem_error&) {
        return nullptr;
    } catch (...) {
        return std::make_shared<BootstrapUnexpectedError>(error, stackTrace);
    }
}

AppErrorPtr normalizeBootstrapError(const std::exception_ptr& error, const StackTrace& stackTrace)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        // The clone can be kept after this handler ends, which a reference to the caught object
        // does not promise.
        return e.clone();
    } catch (...) {
        return std::make_shared<BootstrapUnexpectedError>(error, stackTrace);
    }
}

} // namespace veskar::app
