#pragma once

// The application's key-value preferences: one JSON object in "settings_store.json" in the
// application-data folder. Every change rewrites the whole file atomically (QSaveFile); the file and its
// folder are readable by the owner only, because the store may hold a remembered sign-in session.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

namespace veskar::prefs {

inline constexpr const char* kStoreFileName = "settings_store.json";

/// The store's file holds text that is not a valid store (not a JSON object). Start-up moves it aside.
class PreferencesFormatException : public std::runtime_error
{
public:
    PreferencesFormatException(const QString& path, const QString& reason);
    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
};

/// A stored value has another JSON type than the one asked for.
class PreferencesTypeException : public std::runtime_error
{
public:
    PreferencesTypeException(const QString& key, const char* expected);
};

class PreferencesStore
{
public:
    /// Reads the store of `folder`, creating the folder (mode 0700) when missing; a missing file is an
    /// empty store. Throws PreferencesFormatException for a file that does not parse and
    /// FileSystemException when the folder or file cannot be made or read.
    static std::shared_ptr<PreferencesStore> open(const QString& folder);
    /// As open, but one instance per file while anyone holds it: writers sharing the file must share the
    /// instance, or each would overwrite the other's keys.
    static std::shared_ptr<PreferencesStore> openShared(const QString& folder);
    /// The application-data folder (needs the application's names set first).
    static QString defaultFolder();

    const QString& filePath() const noexcept { return m_path; }

    bool contains(const QString& key) const;
    QStringList keys() const;
    std::optional<nlohmann::ordered_json> value(const QString& key) const;
    /// None when absent; PreferencesTypeException when present but not of that type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    /// Each write replaces the file; on failure (FileSystemException) the store keeps its old value.
    void setValue(const QString& key, nlohmann::ordered_json value);
    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value.toStdString()); }
    void remove(const QString& key);

private:
    PreferencesStore(QString path, nlohmann::ordered_json values);
    void write(const nlohmann::ordered_json& values) const;

    QString m_path;
    nlohmann::ordered_json m_values; // always an object
};

} // namespace veskar::prefs
