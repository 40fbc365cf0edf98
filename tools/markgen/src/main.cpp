// markgen: labelled classifier crops from synthetic filled-in forms, cut by the engine's own
// page preparation and crop code, so training sees exactly what the engine will show the model.

#include "markgen/Synth.h"

#include "bubbles/BubbleWindows.h"
#include "image/OmrImagePreprocessor.h"

#include <ovrin/Errors.h>
#include <ovrin/Template.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Arguments
{
    std::filesystem::path out = "markgen-out";
    std::uint64_t seed = 1;
    int forms = 10;
    int threads = 8;
    markgen::SynthOptions synth;
    bool savePages = false;
};

// Exits with 2, which a script can tell from the 1 that main returns for failed pages. Because it
// does not return, the value lambda in parse needs no result after calling it.
[[noreturn]] void usage()
{
    std::cerr << "usage: markgen --out DIR [--seed N] [--forms N] [--threads N] [--clean] [--survey] [--family NAME]\n"
                 "               [--save-pages]\n"
                 "  NAME: outline, faded, photocopy, fit-to-page, smudge, low-dpi, colour, pencil, felt-tip,\n"
                 "  erased, grazing, mixed, stain, side-streak or grey-copy.\n"
                 "  Writes form-<seed>.u8 (224x224 8-bit crops, one after another) and form-<seed>.csv (labels)\n"
                 "  for the forms seeded seed .. seed+forms-1.\n";
    std::exit(2);
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    a.synth.fontsDir = MARKGEN_FONTS_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current one and moves i onto it, so the loop's own
        // increment then steps past the value. An option at the very end without its value leads
        // to the usage text.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--out")
            a.out = value();
        else if (arg == "--seed")
            a.seed = std::stoull(value());
        else if (arg == "--forms")
            a.forms = std::stoi(value());
        else if (arg == "--threads")
            a.threads = std::max(1, std::stoi(value()));
        else if (arg == "--clean")
            a.synth.degrade = markgen::DegradeMode::clean;
        else if (arg == "--survey")
            a.synth.fill = markgen::FillMode::survey;
        else if (arg == "--family") {
            // parseFamily writes straight into the options; an unknown name ends the program with
            // the usage text.
            if (!markgen::parseFamily(value(), a.synth.family))
                usage();
        } else if (arg == "--save-pages")
            a.savePages = true;
        else
            usage();
    }
    return a;
}

// Quotes a field so that commas in a description do not split it, and doubles inner quotes: a "b"
// is written as "a ""b""".
std::string csvText(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Shared by all workers without a lock, hence the atomics.
struct Counts
{
    std::atomic<long> crops{0};
    std::atomic<long> pages{0};
    std::atomic<long> failedPages{0};
};

// Makes one form and writes its crops and labels under .part names that are replaced only at the
// end. A form that breaks off on the way leaves no finished .csv, so the next run makes it again.
void makeOne(const Arguments& args, std::uint64_t seed, Counts& counts, std::mutex& logLock)
{
    // Called before the files are opened, so a form that cannot be generated leaves no partial
    // files.
    const auto pages = markgen::makeForm(seed, args.synth);
    std::ofstream crops(args.out / ("form-" + std::to_string(seed) + ".u8.part"), std::ios::binary);
    std::ofstream labels(args.out / ("form-" + std::to_string(seed) + ".csv.part"));
    // The columns have to match the order in which a row is written below.
    labels << "class,kind,label,bubble,page,dpi,degradation,family,variation,shape,outline\n";
    for (const auto& page : pages) {
        // Colour scans are decoded to grey too, so the preparation gets a single channel for every
        // family.
        const cv::Mat scan = cv::imdecode(page.scanBytes, cv::IMREAD_GRAYSCALE);
        const ovrin::Template pageTemplate = ovrin::Template::fromJson(page.templateJson);
        if (args.savePages) {
            const auto stem = args.out / ("form-" + std::to_string(seed) + "-p" + std::to_string(page.pageNumber));
            // A jpegQuality of 0 stands for a PNG. The temporary stream is closed at the end of
            // the statement.
            std::ofstream(stem.string() + (page.degradation.jpegQuality ? ".jpg" : ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(page.scanBytes.data()), std::streamsize(page.scanBytes.size()));
        }
        // From here an exception costs only this page. Crops written before it stay, each with its
        // row, so the two files remain in step.
        try {
            ovrin::OmrImagePreprocessor preparation(page.referencePng, pageTemplate);
            ovrin::PreparedPage prepared = preparation.prepare(scan);
            const cv::Mat& aligned = prepared.alignedPage();
            const auto strips = ovrin::stripWindowsOf(pageTemplate);
            // Runs on across the strips, since the truth is one flat list for the page; at()
            // throws if the plan has more windows than the list has boxes.
            std::size_t box = 0;
            for (const auto& strip : strips) {
                for (const auto& window : strip.windows) {
                    const auto& truth = page.boxes.at(box++);
                    // Guards the labels: if the engine walked the boxes in another order than
                    // planOf, crops would be stored under the wrong class without any other sign.
                    if (truth.label != window.fieldLabel)
                        throw std::logic_error("plan order differs from the truth order at " + truth.label);
                    const std::vector<float> crop = ovrin::prepareClassifierCrop(aligned, window);
                    // Scales values from 0..1 to bytes with rounding, so 0.5 becomes 128. One crop
                    // is 224 x 224 = 50176 bytes, and the crop of data row n, counted from 0,
                    // begins at n * 50176.
                    std::vector<std::uint8_t> bytes(crop.size());
                    for (std::size_t i = 0; i < crop.size(); ++i)
                        bytes[i] = static_cast<std::uint8_t>(std::lround(crop[i] * 255.0f));
                    crops.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                    // The unqualified name calls are found through their arguments' namespace,
                    // markgen.
                    labels << name(markgen::classOf(truth.kind)) << ',' << name(truth.kind) << ',' << truth.label << ','
                           << truth.bubbleIndex << ',' << page.pageNumber << ',' << page.degradation.dpi << ','
                           << csvText(page.degradation.describe()) << ',' << name(page.family) << ','
                           << csvText(page.family == markgen::Family::none ? "" : page.variation.describe()) << ','
                           << (truth.ring ? "ring" : "square") << ',' << truth.outline << '\n';
                    ++counts.crops;
                }
            }
            prepared.dispose();
            preparation.dispose();
            ++counts.pages;
        } catch (const std::exception& error) {
            // The form goes on with its next page and still receives its final names, so a later
            // run will skip it.
            ++counts.failedPages;
            std::lock_guard lock(logLock);
            std::cerr << "form " << seed << " page " << page.pageNumber << " [" << page.degradation.describe()
                      << "]: " << error.what() << '\n';
        }
    }
    // Closing flushes both files before they are renamed.
    crops.close();
    labels.close();
    std::filesystem::rename(args.out / ("form-" + std::to_string(seed) + ".u8.part"),
                            args.out / ("form-" + std::to_string(seed) + ".u8"));
    // The .csv is renamed last because main takes its presence as the sign of a finished form;
    // once it exists, the .u8 is in place as well.
    std::filesystem::rename(args.out / ("form-" + std::to_string(seed) + ".csv.part"),
                            args.out / ("form-" + std::to_string(seed) + ".csv"));
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments args = parse(argc, argv);
    std::filesystem::create_directories(args.out);
    cv::setNumThreads(1); // the forms run in parallel instead

    Counts counts;
    std::mutex logLock;
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < args.threads; ++t) {
        workers.emplace_back([&] {
            // The shared counter hands each index to one worker, so a slow form does not hold up
            // the rest. Seeds follow the index, not the thread, and the output is the same for any
            // number of threads.
            for (int i = next++; i < args.forms; i = next++) {
                const std::uint64_t seed = args.seed + std::uint64_t(i);
                if (std::filesystem::exists(args.out / ("form-" + std::to_string(seed) + ".csv")))
                    continue; // already made by an earlier run: the same seed gives the same crops
                // An exception that left the thread's function would end the whole program; caught
                // here, it costs one form.
                try {
                    makeOne(args, seed, counts, logLock);
                } catch (const std::exception& error) {
                    std::lock_guard lock(logLock);
                    std::cerr << "form " << seed << ": " << error.what() << '\n';
                }
            }
        });
    }
    // The workers use counts, next and logLock by reference, so they must be done before the
    // totals are read and these locals go away.
    for (auto& worker : workers)
        worker.join();
    std::cout << "pages " << counts.pages << ", crops " << counts.crops << ", pages that failed preparation "
              << counts.failedPages << '\n';
    return counts.failedPages > 0 ? 1 : 0;
}
