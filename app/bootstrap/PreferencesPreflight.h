#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>

namespace veskar::app {

/// Checks at start-up that the preferences store can be opened; a store whose file is not a
/// valid store is moved aside so that the application starts with an empty one.
class PreferencesPreflight
{
public:
    static constexpr const char* kStoreFile = "settings_store.json";
    static constexpr const char* kQuarantineFile = "settings_store.corrupt.json";

    /// `openStore` opens the store and throws when it cannot; `isFormatFailure` tells a store file
    /// with invalid content apart from other failures; `supportFolder` is the folder of the file.
    PreferencesPreflight(std::function<QCoro::Task<>()> openStore,
                         std::function<bool(const std::exception_ptr&)> isFormatFailure,
                         std::function<QString()> supportFolder);

    /// Throws what opening the store throws, except for a format failure, after which the store
    /// is moved aside and opened again.
    QCoro::Task<> call() const;

private:
    void quarantineStore() const;

    std::function<QCoro::Task<>()> m_openStore;
    std::function<bool(const std::exception_ptr&)> m_isFormatFailure;
    std::function<QString()> m_supportFolder;
};

} // namespace veskar::app
