/*
 * Covers finding the ONNX Runtime library, loading it and running a model through it. The search
 * tests build temporary folder trees, fill a SearchPlaces by hand and compare the path that comes
 * back, so the search order is pinned without touching installed folders. The loading tests pass
 * in libraries that fail at different stages and compare the refusal text, read through
 * loadError(). The final test opens a session on the real library and checks both results and
 * refusals. A loaded runtime stays with its process, so the test that needs a failure before a
 * success runs in a child process.
 */
#include <ovrin/OrtRuntime.h>

#include "RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace ovrin;
using ovrin::test::TempDir;

namespace {

const fs::path kRealLibrary = OVRIN_TEST_ORT_LIBRARY;
// This library can be opened but lacks the OrtGetApiBase export, so it passes for the runtime
// until that symbol is looked up.
const fs::path kFakeNoEntry = OVRIN_TEST_FAKE_NO_ENTRY;

// Turns an attempt into a string, so success and refusal are both checked with one comparison. An
// exception of another type is not caught here and fails the calling test.
std::string loadError(const std::function<void()>& attempt)
{
    try {
        attempt();
    } catch (const OrtException& error) {
        return error.message();
    }
    // A visible marker keeps success distinct from an OrtException whose message is empty.
    return "(no error)";
}

} // namespace

// Rows with two files place candidates at two ranks and name the one that must win: the variable
// before the executable's folder, native before lib, a nearer level before a farther one, and the
// working folder before the executable's parents.
TEST(OrtRuntimeTest, LibrarySearchTakesTheFirstHitInOrder)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> files; // relative to the temporary root
        std::string environment;        // relative to the root unless empty or blank
        bool development;
        std::optional<const char*> expected;
    };
    const Case cases[] = {
        {"variable wins over the executable's folder",
         {"env/custom.so", "app/bin/libonnxruntime.so.1"},
         "  env/custom.so  ",
         true,
         "env/custom.so"},
        {"missing variable file falls through to the executable's folder",
         {"app/bin/libonnxruntime.so.1"},
         "env/missing.so",
         true,
         "app/bin/libonnxruntime.so.1"},
        {"plain name beside the executable", {"app/bin/libonnxruntime.so"}, "", false, "app/bin/libonnxruntime.so"},
        {"lib beside the executable's folder",
         {"app/lib/libonnxruntime.so.1"},
         "",
         false,
         "app/lib/libonnxruntime.so.1"},
        {"upward from the working folder, development only",
         {"work/.build_cache/lib/libonnxruntime.so.1"},
         "",
         true,
         "work/.build_cache/lib/libonnxruntime.so.1"},
        {"native before lib at the same level",
         {"work/native/libonnxruntime.so.1", "work/lib/libonnxruntime.so.1"},
         "",
         true,
         "work/native/libonnxruntime.so.1"},
        {"nearer level before farther",
         {"work/a/b/ovrin/native/libonnxruntime.so.1", "work/lib/libonnxruntime.so.1"},
         "",
         true,
         "work/a/b/ovrin/native/libonnxruntime.so.1"},
        {"working folder before the executable's parents",
         {"app/native/libonnxruntime.so.1", "work/a/lib/libonnxruntime.so.1"},
         "",
         true,
         "work/a/lib/libonnxruntime.so.1"},
        {"installed build does not climb", {"work/.build_cache/lib/libonnxruntime.so.1"}, "", false, std::nullopt},
        {"nothing anywhere", {}, "", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root per row keeps the files of one row from satisfying the next.
        TempDir root;
        for (const char* file : c.files)
            root.place(file);
        // The starting folders must exist even in rows that put no file there. Folders already
        // made by place() are accepted without error.
        fs::create_directories(root.path() / "app/bin");
        fs::create_directories(root.path() / "work/a/b/c");
        SearchPlaces places;
        // Leading blanks are cut here so the root can be put in front, but trailing ones stay: "
        // env/custom.so  " becomes the root, a separator and "env/custom.so  ". The search has to
        // trim the rest itself. An empty value is passed on unchanged and stands for a variable
        // that gives no path.
        places.environmentValue =
            c.environment.find_first_not_of(' ') == std::string::npos
                ? c.environment
                : (root.path() / "").string() + c.environment.substr(c.environment.find_first_not_of(' '));
        places.executableDir = root.path() / "app/bin";
        places.workingDir = root.path() / "work/a/b/c";
        // This switch alone decides the .build_cache rows: the same file is found with true and
        // ignored with false.
        places.developmentSearch = c.development;

        const auto found = discoverOrtLibrary(places);
        if (c.expected)
            EXPECT_EQ(found, root.path() / *c.expected);
        else
            EXPECT_EQ(found, std::nullopt);
    }
}

// System names are tried in order, and two kinds of failure differ: a name that cannot be opened
// is skipped, while a library that opens but is not the runtime ends the search.
TEST(OrtRuntimeTest, SystemSearchAcceptsOnlyARealRuntime)
{
    TempDir root;
    SearchPlaces places;
    places.workingDir = root.path();
    places.developmentSearch = true;

    // The real library comes second and would load, so an empty result shows that the search
    // stopped at the first name.
    places.systemLibraryNames = {kFakeNoEntry.string(), kRealLibrary.string()};
    EXPECT_EQ(discoverOrtLibrary(places), std::nullopt) << "a foreign library of that name ends the search";

    places.systemLibraryNames = {(root.path() / "absent.so").string(), kRealLibrary.string()};
    EXPECT_EQ(discoverOrtLibrary(places), kRealLibrary);

    places.systemLibraryNames = {kRealLibrary.string()};
    EXPECT_EQ(loadError([&] { OrtRuntime::load(places); }), "(no error)");

    // Through load() the foreign library is reported as nothing found, with advice on where to put
    // the file. loadFrom() on the same path names the missing export instead.
    places.systemLibraryNames = {kFakeNoEntry.string()};
    EXPECT_EQ(loadError([&] { OrtRuntime::load(places); }),
              "Nie znaleziono biblioteki onnxruntime. Ustaw OMR_ORT_DLL na pełną ścieżkę pliku, połóż ją obok pliku "
              "wykonywalnego albo w ovrin/native/ (patrz native/README.md).");
}

// Candidates are taken away one after another, so each check shows the next place in the order.
// The tree stays the same until the model is added to env at the end.
TEST(OrtRuntimeTest, ModelFolderSearchRequiresTheModelFile)
{
    TempDir root;
    root.place("env/other.onnx");
    root.place("app/lib/vorede_teacher_v16_fp32.onnx");
    root.place("work/ovrin/ml/vorede_teacher_v16_fp32.onnx");
    fs::create_directories(root.path() / "app/bin");
    fs::create_directories(root.path() / "work/x");

    SearchPlaces places;
    // For models the variable names a folder, not a file. This one exists but holds a different
    // model, so it must not win.
    places.environmentValue = (root.path() / "env").string();
    places.executableDir = root.path() / "app/bin";
    places.workingDir = root.path() / "work/x";
    places.developmentSearch = true;
    EXPECT_EQ(discoverMlDirectory(places), root.path() / "app/lib") << "a folder without the model is passed over";

    // With no executable folder, the search climbs from work/x to work and finds ovrin/ml there.
    places.executableDir.clear();
    EXPECT_EQ(discoverMlDirectory(places), root.path() / "work/ovrin/ml");

    // The copy under work is still on disk, but it is reached by climbing, which this switch turns
    // off.
    places.developmentSearch = false;
    EXPECT_EQ(discoverMlDirectory(places), std::nullopt);

    // The folder passed over earlier is accepted once it holds the model, even with the
    // development search off. The result therefore follows the disk at the time of the call.
    root.place("env/vorede_teacher_v16_fp32.onnx");
    EXPECT_EQ(discoverMlDirectory(places), root.path() / "env");
}

// The refusals match successive stages of loading: opening the file, finding the entry point,
// getting a base from it and asking that base for the API version.
TEST(OrtRuntimeTest, LoadingRefusesWhatIsNotTheRuntime)
{
    const fs::path nullBase = OVRIN_TEST_FAKE_NULL_BASE;
    const fs::path noApi = OVRIN_TEST_FAKE_NO_API;
    const fs::path missing = "/nonexistent/libonnxruntime.so.1";
    EXPECT_EQ(loadError([&] { OrtRuntime::loadFrom(kFakeNoEntry); }),
              "Biblioteka " + kFakeNoEntry.string()
                  + " nie eksportuje OrtGetApiBase — to nie jest onnxruntime (obcy plik o tej samej nazwie w PATH albo "
                    "build bez C API). Wskaż właściwy plik przez OMR_ORT_DLL.");
    EXPECT_EQ(loadError([&] { OrtRuntime::loadFrom(nullBase); }),
              "OrtGetApiBase zwróciło NULL (" + nullBase.string() + ")");
    // The base of this library still reports its version text, so the message can name both what
    // was found and what was needed.
    EXPECT_EQ(loadError([&] { OrtRuntime::loadFrom(noApi); }),
              "onnxruntime 1.16.3-fake nie udostępnia API w wersji 24 (warstwa FFI zbudowana dla 1.24.4). Podmień "
              "bibliotekę albo przegeneruj indeksy slotów.");
    // Only the start is compared, because the wording of the system loader after the colon differs
    // between platforms.
    EXPECT_TRUE(loadError([&] {
                    OrtRuntime::loadFrom(missing);
                }).starts_with("Nie udało się załadować /nonexistent/libonnxruntime.so.1: "));
}

// A failed load is not final: after the variable changes, isAvailable() tries again, and success
// clears the stored error.
TEST(OrtRuntimeTest, AvailabilityKeepsTheLastLoadError)
{
    // The process keeps its runtime once loaded, so this runs in a freshly started copy of the tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The failing library has to come first, since a runtime once loaded would be kept and the bad
    // path not tried. The four flags go to stderr, where the expected pattern is matched, so a
    // failure shows which step broke. The changed environment ends with the child process.
    EXPECT_EXIT(
        {
            ::setenv("OMR_ORT_DLL", kFakeNoEntry.c_str(), 1);
            const bool refused = !OrtRuntime::isAvailable();
            const auto kept = OrtRuntime::lastLoadError();
            const bool explained = kept && kept->message().find("nie eksportuje OrtGetApiBase") != std::string::npos;
            ::setenv("OMR_ORT_DLL", kRealLibrary.c_str(), 1);
            const bool loaded = OrtRuntime::isAvailable();
            const bool cleared = !OrtRuntime::lastLoadError();
            std::fprintf(stderr, "refused=%d explained=%d loaded=%d cleared=%d\n", refused, explained, loaded, cleared);
            std::exit(refused && explained && loaded && cleared ? 0 : 1);
        },
        testing::ExitedWithCode(0), "refused=1 explained=1 loaded=1 cleared=1");
}

TEST(OrtRuntimeTest, SessionRunsOneTensorThroughTheRealRuntime)
{
    const auto runtime = OrtRuntime::loadFrom(kRealLibrary);
    const auto session = runtime->openSession(test::fixtureModel("darkness"), 1);
    EXPECT_EQ(session->modelName(), "vorede_teacher_v16_fp32.onnx");
    EXPECT_EQ(session->inputNames(), std::vector<std::string>{"crops"});
    EXPECT_EQ(session->outputNames(), std::vector<std::string>{"probabilities"});

    // Two crops of 224 x 224 x 3 make 301056 values; the first 150528 stay at 1 and the rest
    // become -1.
    std::vector<float> white(2 * 224 * 224 * 3, 1.0f);
    std::fill(white.begin() + 224 * 224 * 3, white.end(), -1.0f); // the second crop is black
    const std::int64_t shape[] = {2, 224, 224, 3};
    const auto output = session->run(white, shape);
    // Two crops with three scores each, row after row: indexes 0 to 2 belong to the white crop and
    // 3 to 5 to the black one. White must score high in its third place and black in its first.
    ASSERT_EQ(output.size(), 6u);
    EXPECT_LT(output[0], 0.01f);
    EXPECT_GT(output[2], 0.99f);
    EXPECT_GT(output[3], 0.99f);
    EXPECT_EQ(output[4], 0.0f);

    // The shape asks for 2 x 3 = 6 values, and five are refused with the wrapper's own message.
    const std::int64_t small[] = {2, 3};
    EXPECT_EQ(loadError([&] { session->run(std::vector<float>(5), small); }),
              "kształt [2, 3] wymaga 6 wartości, podano 5");

    // ONNX Runtime's own refusal (wrong rank) arrives with its error code.
    try {
        // Six values fit the shape, so the count check passes and the runtime itself has to reject
        // the rank.
        session->run(std::vector<float>(6), small);
        ADD_FAILURE() << "a rank-2 input was accepted";
    } catch (const OrtException& error) {
        EXPECT_TRUE(error.code().has_value());
        EXPECT_TRUE(error.toString().starts_with("OrtException (" + std::to_string(*error.code()) + "): "));
    }

    EXPECT_EQ(loadError([&] { runtime->openSession("/nonexistent/model.onnx", 1); }),
              "Nie ma pliku modelu: /nonexistent/model.onnx");
    // An existing file gets past the missing-file check and fails while being opened as a model.
    // The wording is left open; it must just arrive as an OrtException.
    TempDir folder;
    const auto garbage = folder.place("garbage.onnx");
    EXPECT_NE(loadError([&] { runtime->openSession(garbage, 1); }), "(no error)");
}
