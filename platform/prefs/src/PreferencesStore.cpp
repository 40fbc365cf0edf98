/*
 * Keeps the settings in memory as one JSON object and mirrors each change to disk. Opening secures
 * the folder, checks the text's depth, parses it and hands the object to the private constructor;
 * reads are then answered from memory without touching the file. Changes are made on a copy, which
 * replaces the object in memory only once the file has been committed, so the two agree after a
 * failure as well. Changes made to the file by others after opening are not noticed, and the next
 * write replaces them.
 */
#include "veskar/prefs/PreferencesStore.h"

#include <veskar/io/FileSystemException.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace veskar::prefs {

namespace {

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The store holds flat settings and a session a few levels deep. Parsing is iterative, but copying and
// writing a value recurse once per level, so a file nested deeper than this is refused as corrupt.
constexpr int kMaxNesting = 64;

// The deepest nesting of arrays and objects in the text, counted outside strings; stops early once
// over the bound.
int nestingDepth(const QByteArray& text)
{
    int depth = 0;
    int deepest = 0;
    // Brackets inside a text are data, so the scan has to know where texts end. In "a\"[" the
    // backslash marks the following quote as escaped, and the bracket after it still belongs to
    // the text.
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // An opening bracket raises the depth before it is compared: {"a": [[]]} reaches 3.
            deepest = std::max(deepest, ++depth);
            // Stopping here leaves the result at 65, which is all the caller needs in order to
            // refuse the text.
            if (deepest > kMaxNesting)
                break;
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets can take the depth below zero. Such text is not valid JSON,
            // so the parser rejects it later.
            --depth;
        }
    }
    return deepest;
}

// mkpath also succeeds for a folder that already exists, so the chmod narrows an existing folder
// as well as a new one. It covers the last folder of the path only, not parents created on the
// way.
void makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw FileSystemException(QStringLiteral("cannot create the preferences folder"), folder);
    // 0700: a folder needs its search bit to be usable at all; nobody else may list or enter it.
    if (::chmod(QFile::encodeName(folder).constData(), S_IRWXU) != 0)
        throw FileSystemException(QStringLiteral("cannot restrict the preferences folder"), folder);
}

} // namespace

PreferencesFormatException::PreferencesFormatException(const QString& path, const QString& reason)
    : std::runtime_error(QStringLiteral("PreferencesFormatException: %1 (%2)").arg(reason, path).toStdString())
    , m_path(path)
{
}

PreferencesTypeException::PreferencesTypeException(const QString& key, const char* expected)
    : std::runtime_error(QStringLiteral("PreferencesTypeException: the value of '%1' is not a %2")
                             .arg(key, QLatin1String(expected))
                             .toStdString())
{
}

std::shared_ptr<PreferencesStore> PreferencesStore::open(const QString& folder)
{
    makePrivateFolder(folder);
    const QString path = QDir(folder).filePath(QLatin1String(kStoreFileName));
    QFile file(path);
    // A missing file is not created here; it first appears with the first change. The constructor
    // is private, so std::make_shared cannot reach it and `new` is used.
    if (!file.exists())
        return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, nlohmann::ordered_json::object()));
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("cannot read the preferences store: ") + file.errorString(), path);
    const QByteArray bytes = file.readAll();
    if (nestingDepth(bytes) > kMaxNesting)
        throw PreferencesFormatException(path, QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting));
    // With exceptions switched off the parser returns a discarded value on bad text. An empty file
    // ends up there too, and is refused instead of being taken for an empty store.
    auto values = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (values.is_discarded())
        throw PreferencesFormatException(path, QStringLiteral("not valid JSON"));
    if (!values.is_object())
        throw PreferencesFormatException(path, QStringLiteral("not a JSON object"));
    // An older file written with wider permissions is narrowed at once.
    QFile::setPermissions(path, kOwnerOnlyFile);
    return std::shared_ptr<PreferencesStore>(new PreferencesStore(path, std::move(values)));
}

std::shared_ptr<PreferencesStore> PreferencesStore::openShared(const QString& folder)
{
    // Weak pointers let a store die with its last holder. The expired entry stays in the map and
    // is filled again by the next call, as is the empty entry left behind when open throws.
    static std::map<QString, std::weak_ptr<PreferencesStore>> open; // UI thread only
    // The absolute path makes a relative and an absolute spelling of the same folder share one
    // entry.
    const QString key = QDir(folder).absoluteFilePath(QLatin1String(kStoreFileName));
    if (auto existing = open[key].lock())
        return existing;
    auto store = PreferencesStore::open(folder);
    open[key] = store;
    return store;
}

QString PreferencesStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

PreferencesStore::PreferencesStore(QString path, nlohmann::ordered_json values)
    : m_path(std::move(path))
    , m_values(std::move(values))
{
}

bool PreferencesStore::contains(const QString& key) const
{
    return m_values.contains(key.toStdString());
}

QStringList PreferencesStore::keys() const
{
    QStringList out;
    for (const auto& item : m_values.items())
        out << QString::fromStdString(item.key());
    return out;
}

std::optional<nlohmann::ordered_json> PreferencesStore::value(const QString& key) const
{
    const auto it = m_values.find(key.toStdString());
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<bool> PreferencesStore::boolValue(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    // A stored JSON null is present but not a boolean, so it throws and does not count as absent.
    if (!stored->is_boolean())
        throw PreferencesTypeException(key, "boolean");
    return stored->get<bool>();
}

std::optional<QString> PreferencesStore::stringValue(const QString& key) const
{
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (!stored->is_string())
        throw PreferencesTypeException(key, "string");
    return QString::fromStdString(stored->get<std::string>());
}

void PreferencesStore::setValue(const QString& key, nlohmann::ordered_json value)
{
    // The order is copy, write, then move into place. An exception from write leaves m_values
    // untouched, so readers go on seeing what the file still holds.
    auto next = m_values;
    next[key.toStdString()] = std::move(value);
    write(next);
    m_values = std::move(next);
}

void PreferencesStore::remove(const QString& key)
{
    // Removing an absent key returns before any write, so it cannot fail on a folder that is not
    // writable.
    if (!contains(key))
        return;
    auto next = m_values;
    next.erase(key.toStdString());
    write(next);
    m_values = std::move(next);
}

void PreferencesStore::write(const nlohmann::ordered_json& values) const
{
    // The folder may have been deleted or widened since opening, so it is made and restricted
    // again before each write.
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileSystemException(QStringLiteral("cannot write the preferences store: ") + file.errorString(), m_path);
    // The temporary file becomes the store on commit: restrict it before any byte is written.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        throw FileSystemException(QStringLiteral("cannot restrict the preferences store"), m_path);
    }
    const std::string text = values.dump(2) + "\n";
    // commit runs only after a complete write. On a short write the QSaveFile is destroyed
    // uncommitted, which discards the temporary file and leaves the old store in place.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw FileSystemException(QStringLiteral("cannot write the preferences store: ") + file.errorString(), m_path);
}

} // namespace veskar::prefs
