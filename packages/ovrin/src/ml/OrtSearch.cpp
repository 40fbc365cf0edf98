/*
 * Looks for the ONNX Runtime library and for the folder with the model, trying places in a fixed
 * order and stopping at the first hit. The environment value comes first, then the executable's
 * folder, then the `lib` folder beside it; with development search on, a climb through parent
 * folders follows. `SearchPlaces` carries all these places, so the overloads that take one never
 * read the environment themselves. A file check that fails counts as a miss, so an exhausted
 * search ends in `nullopt`.
 */
#include <ovrin/OrtRuntime.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#ifndef OVRIN_DEV_SEARCH
// A build that leaves this undefined gets 0, and both searches then end after the executable's own
// places.
#define OVRIN_DEV_SEARCH 0
#endif

namespace fs = std::filesystem;

namespace ovrin {
namespace {

// On Linux the runtime ships as the versioned soname; a development copy may carry the plain name.
constexpr std::array<const char*, 2> kLibraryNames = {"libonnxruntime.so.1", "libonnxruntime.so"};
constexpr int kUpwardLevels = 10; // the start folder itself and up to nine parents

// Text of nothing but blanks gives an empty string, so a variable set to spaces counts as unset.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Follows symbolic links, so a link to the library counts as a file. The error overload turns a
// missing or unreadable path into false instead of a throw.
bool isFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Dots are resolved in the text alone, and links stay as they are. If no absolute path can be
// made, the path as given is used.
fs::path normalisedAbsolute(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

std::optional<fs::path> libraryIn(const fs::path& folder)
{
    for (const char* name : kLibraryNames) {
        if (isFile(folder / name))
            return folder / name;
    }
    return std::nullopt;
}

// The working folder comes first and so wins over the executable's. Equal folders are kept once,
// which saves a second identical climb.
std::vector<fs::path> startFolders(const SearchPlaces& places)
{
    std::vector<fs::path> folders;
    for (const fs::path& folder : {places.workingDir, places.executableDir}) {
        if (folder.empty())
            continue;
        const fs::path normal = normalisedAbsolute(folder);
        if (std::find(folders.begin(), folders.end(), normal) == folders.end())
            folders.push_back(normal);
    }
    return folders;
}

// Climbs from each start folder and returns the first hit of `probe` in one of `subfolders`.
template<class Probe>
std::optional<fs::path> searchUpward(const SearchPlaces& places, std::initializer_list<const char*> subfolders,
                                     Probe probe)
{
    for (const fs::path& start : startFolders(places)) {
        fs::path folder = start;
        // Starting at /a/b/c, the probes run under /a/b/c, /a/b, /a and /, then stop. A nearer
        // folder wins over an earlier entry of `subfolders`.
        for (int level = 0; level < kUpwardLevels; ++level) {
            for (const char* subfolder : subfolders) {
                if (auto hit = probe(folder / subfolder))
                    return hit;
            }
            if (!folder.has_relative_path())
                break; // the root
            folder = folder.parent_path();
        }
    }
    return std::nullopt;
}

// Returns the bare name, not a location, so whoever loads it must go through the dynamic loader's
// search again.
std::optional<fs::path> systemLibrary(const SearchPlaces& places)
{
    for (const std::string& name : places.systemLibraryNames) {
        void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        // The symbol has to be looked up before `dlclose`, which may unload the library.
        const bool exportsEntry = dlsym(handle, "OrtGetApiBase") != nullptr;
        dlclose(handle);
        // A foreign library of the same name ends the search: loading it would only fail later.
        return exportsEntry ? std::optional<fs::path>(name) : std::nullopt;
    }
    return std::nullopt;
}

fs::path executableFolder()
{
    // The link names the running binary. On failure the result is empty, which the searches test
    // before using it.
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

} // namespace

SearchPlaces SearchPlaces::ofProcess(const char* environmentVariable)
{
    SearchPlaces places;
    // `getenv` gives null for an unset variable, and a string must not be built from null.
    if (const char* value = std::getenv(environmentVariable))
        places.environmentValue = value;
    places.executableDir = executableFolder();
    std::error_code error;
    places.workingDir = fs::current_path(error);
    places.developmentSearch = OVRIN_DEV_SEARCH != 0;
    places.systemLibraryNames.assign(kLibraryNames.begin(), kLibraryNames.end());
    return places;
}

std::optional<fs::path> discoverOrtLibrary(const SearchPlaces& places)
{
    const std::string fromEnvironment = trimmed(places.environmentValue);
    // A value that names no file is passed over, and the search goes on with the next place.
    if (!fromEnvironment.empty() && isFile(fromEnvironment))
        return normalisedAbsolute(fromEnvironment);
    if (!places.executableDir.empty()) {
        if (auto hit = libraryIn(places.executableDir))
            return hit;
        // For an executable in /opt/app/bin this looks in /opt/app/lib.
        if (auto hit = libraryIn(places.executableDir.parent_path() / "lib"))
            return hit;
    }
    if (!places.developmentSearch)
        return std::nullopt;
    if (auto hit = searchUpward(places, {"native", "lib", "ovrin/native", ".build_cache/lib"}, libraryIn))
        return hit;
    return systemLibrary(places);
}

std::optional<fs::path> discoverOrtLibrary()
{
    return discoverOrtLibrary(SearchPlaces::ofProcess("OMR_ORT_DLL"));
}

std::optional<fs::path> discoverMlDirectory(const SearchPlaces& places)
{
    // Has the same form as `libraryIn`, folder in and optional path out, so `searchUpward` can
    // take either as its probe.
    const auto holdsModel = [](const fs::path& folder) -> std::optional<fs::path> {
        if (isFile(folder / kTeacherModelFile))
            return folder;
        return std::nullopt;
    };
    const std::string fromEnvironment = trimmed(places.environmentValue);
    if (!fromEnvironment.empty() && holdsModel(fromEnvironment))
        return normalisedAbsolute(fromEnvironment);
    if (!places.executableDir.empty()) {
        if (auto hit = holdsModel(places.executableDir))
            return hit;
        if (auto hit = holdsModel(places.executableDir.parent_path() / "lib"))
            return hit;
    }
    if (!places.developmentSearch)
        return std::nullopt;
    // "assets/ml" is where this repository keeps the model.
    return searchUpward(places, {"ml", "ovrin/ml", ".build_cache/lib", "assets/ml"}, holdsModel);
}

std::optional<fs::path> discoverMlDirectory()
{
    return discoverMlDirectory(SearchPlaces::ofProcess("OMR_ML_DIR"));
}

} // namespace ovrin
