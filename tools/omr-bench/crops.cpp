// omr-crops: reads markgen crop folders with one or more classifier models, as cut and with the
// paper shifted to other grey levels. The crops are what the engine shows the model (markgen cuts
// them with the engine's own preparation and crop code), so the marked/unmarked answers here are
// those of a reading, without QR reading and the worker around them.
//
// The paper shift: the background normaliser maps paper to 235; anything that moves its local
// estimate (a stain, a streak, a noisy grey copy) moves the paper of a window the same way a
// different target level would. A crop "at paper L" is the crop as cut with every value scaled by
// L / 235 (capped at 255), i.e. what the normaliser would have given with target level L.

#include <ovrin/MarkClassifier.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One box as the model sees it, with its label. The pixels are kept as bytes and turned into
// floats in classify, so one loaded crop serves every model and paper level.
struct Crop
{
    std::vector<std::uint8_t> pixels;
    // Uses the same numbering as the predicted classes, so both can index the confusion table; 2
    // is the only value that means unmarked.
    int truth = 2; // 0 confirmed, 1 crossedOut, 2 empty
    std::string kind;
    std::string where; // form, page, box
    bool ring = false;
    // Stroke width as a multiple of the printed one. The default of 1 stays when the column is
    // missing or its field is empty, which keeps such a box out of the heavy outline group.
    double outline = 1;
};

struct Arguments
{
    std::vector<std::filesystem::path> models;
    std::vector<int> levels;
    std::vector<std::filesystem::path> folders;
    int mlThreads = 4;
    int listErrors = 20;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: omr-crops --model PATH [--model PATH]... [--levels 215,225,235,245,255] [--ml-threads N]\n"
                 "                 [--list N] DIR...\n"
                 "  Reads the crops of every markgen folder DIR with each model: marked/unmarked errors per folder\n"
                 "  as cut, and, with --levels, per paper level over all folders for empty square boxes, empty\n"
                 "  rings, empty heavy outlines (twice the printed stroke or more) and marks.\n";
    std::exit(2);
}

Arguments parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read an option's value
        // as a folder. An option at the very end has no value and leads to usage(), which does not
        // return.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (arg == "--model")
            a.models.emplace_back(value());
        else if (arg == "--levels") {
            std::stringstream list(value());
            std::string item;
            // Levels are clamped to 1..255 because classify takes 0 to mean "as cut": "0,300"
            // becomes 1 and 255. An item that is not a number makes std::stoi throw.
            while (std::getline(list, item, ','))
                a.levels.push_back(std::clamp(std::stoi(item), 1, 255));
        } else if (arg == "--ml-threads")
            a.mlThreads = std::max(1, std::stoi(value()));
        else if (arg == "--list")
            a.listErrors = std::max(0, std::stoi(value()));
        else if (!arg.empty() && arg[0] == '-')
            usage();
        else
            a.folders.emplace_back(arg);
    }
    if (a.models.empty() || a.folders.empty())
        usage();
    return a;
}

/// One CSV line split into fields (quoted fields may hold commas and doubled quotes).
std::vector<std::string> csvFields(const std::string& line)
{
    // Starts with one empty field and adds one per unquoted comma, so an empty line gives one
    // field and "a,,b" gives three, the middle one empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Must come before the test for a closing quote: inside quotes, a doubled quote stands
            // for one character and the field goes on. The extra ++i skips the second of the pair.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Returns the crops of one folder, subfolders not included, by file name and then by row. Each
// form is a pair of files with the same stem: the .csv holds the labels, the .u8 the pixels.
std::vector<Crop> loadFolder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".csv" && entry.path().filename().string().rfind("form-", 0) == 0)
            files.push_back(entry.path());
    // Directory iteration has no set order; sorting keeps the crops, and with them the list of
    // mistakes, the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Crop> crops;
    constexpr std::size_t side = ovrin::kCropValues;
    for (const auto& csv : files) {
        std::ifstream labels(csv);
        std::string line;
        std::getline(labels, line);
        const auto header = csvFields(line);
        const auto column = [&](const std::string& name) {
            const auto at = std::find(header.begin(), header.end(), name);
            return at == header.end() ? -1 : int(at - header.begin());
        };
        // Columns are found by header name, so their order is free. Shape and outline may be
        // missing and are tested for -1 below; for the others, -1 turns into a huge index and
        // f.at() throws.
        const int cClass = column("class"), cKind = column("kind"), cLabel = column("label"),
                  cBubble = column("bubble"), cPage = column("page"), cShape = column("shape"),
                  cOutline = column("outline");
        auto bytesPath = csv;
        bytesPath.replace_extension(".u8");
        std::ifstream bytes(bytesPath, std::ios::binary);
        const std::string form = csv.stem().string();
        while (std::getline(labels, line)) {
            // Skipped before any pixels are read, so a blank line does not shift the pairing of
            // rows and crops.
            if (line.empty())
                continue;
            const auto f = csvFields(line);
            Crop crop;
            crop.pixels.resize(side);
            // Crops have no separators or index: the n-th label row owns the n-th run of
            // kCropValues bytes. A short read means the two files no longer match, so loading
            // stops.
            if (!bytes.read(reinterpret_cast<char*>(crop.pixels.data()), std::streamsize(side)))
                throw std::runtime_error(bytesPath.string() + ": fewer crops than labels");
            const std::string& cls = f.at(std::size_t(cClass));
            crop.truth = cls == "confirmed" ? 0 : cls == "crossedOut" ? 1 : 2;
            crop.kind = f.at(std::size_t(cKind));
            crop.where = form + " p" + f.at(std::size_t(cPage)) + " " + f.at(std::size_t(cLabel)) + "/"
                         + f.at(std::size_t(cBubble));
            if (cShape >= 0 && std::size_t(cShape) < f.size())
                crop.ring = f[std::size_t(cShape)] == "ring";
            if (cOutline >= 0 && std::size_t(cOutline) < f.size() && !f[std::size_t(cOutline)].empty())
                crop.outline = std::stod(f[std::size_t(cOutline)]);
            crops.push_back(std::move(crop));
        }
    }
    return crops;
}

/// Marked flags of every crop at a paper level (0: as cut).
std::vector<int> classify(ovrin::MarkClassifier& classifier, const std::vector<Crop>& crops, int level)
{
    // Holds one class number per crop, in the order of crops; callers match the two by index and
    // compare with 2 to tell marked from unmarked.
    std::vector<int> predicted;
    predicted.reserve(crops.size());
    // At level 215 a pixel of 235 becomes 215 and goes to the model as 215 / 255, about 0.843. At
    // level 255 a pixel of 240 would become 260 and is capped at 255. Level 235 gives the same
    // input as 0.
    const float factor = level > 0 ? float(level) / 235.0f : 1.0f;
    // Limits how many float copies exist at once: 600 crops go in batches of 256, 256 and 88.
    constexpr std::size_t chunk = 256;
    for (std::size_t start = 0; start < crops.size(); start += chunk) {
        const std::size_t end = std::min(crops.size(), start + chunk);
        std::vector<std::vector<float>> batch;
        for (std::size_t i = start; i < end; ++i) {
            std::vector<float> values(crops[i].pixels.size());
            for (std::size_t j = 0; j < values.size(); ++j)
                values[j] = std::min(255.0f, std::round(float(crops[i].pixels[j]) * factor)) / 255.0f;
            batch.push_back(std::move(values));
        }
        // Appending without an index relies on classifyBatch giving one prediction per input, in
        // input order.
        for (const auto& prediction : classifier.classifyBatch(batch))
            predicted.push_back(static_cast<int>(prediction.predictedClass()));
    }
    return predicted;
}

// The values index count, errors and names in main, so the order must match the names there;
// groupCount stays last because it sizes the arrays.
enum Group { emptySquare, emptyRing, heavyOutline, marks, groupCount };

// The order of the tests decides the group: a mark counts as a mark whatever its outline, and an
// empty ring with an outline of 2.5 is a heavy outline, not a ring.
Group groupOf(const Crop& crop)
{
    if (crop.truth != 2)
        return marks;
    if (crop.outline >= 2)
        return heavyOutline;
    return crop.ring ? emptyRing : emptySquare;
}

// 3 errors in 1250 give "2.40"; a group without crops gives "0.00" instead of a division by zero.
std::string perThousand(long errors, long count)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << (count ? 1000.0 * double(errors) / double(count) : 0.0);
    return out.str();
}

} // namespace

int main(int argc, char** argv)
{
    const Arguments args = parse(argc, argv);
    // Everything is loaded once, before the first model runs, and stays in the order of
    // args.folders, so index f names the folder in the tables.
    std::vector<std::vector<Crop>> folders;
    for (const auto& folder : args.folders)
        folders.push_back(loadFolder(folder));

    for (const auto& model : args.models) {
        const auto classifier = ovrin::OrtMarkClassifier::teacher(model, args.mlThreads);
        std::cout << "model " << model.string() << "\n\n";
        std::cout << "| folder | boxes | empty read as marked | marked read as empty | per 1,000 | confusion "
                     "(confirmed, crossedOut, empty) |\n|---|---|---|---|---|---|\n";
        long allBoxes = 0, allFalse = 0, allMissed = 0;
        std::vector<std::string> mistakes;
        for (std::size_t f = 0; f < folders.size(); ++f) {
            const auto predicted = classify(*classifier, folders[f], 0);
            // Rows are the truth, columns the prediction; it starts from zero for each folder.
            long confusion[3][3] = {};
            long falseMarks = 0, missed = 0;
            for (std::size_t i = 0; i < predicted.size(); ++i) {
                const Crop& crop = folders[f][i];
                ++confusion[crop.truth][predicted[i]];
                // Confirmed and crossed out both count as marked, so mixing up these two shows in
                // the confusion table but is no error in the other columns.
                const bool marked = predicted[i] != 2, truth = crop.truth != 2;
                if (marked != truth) {
                    (marked ? falseMarks : missed)++;
                    mistakes.push_back(args.folders[f].filename().string() + " " + crop.where + " (" + crop.kind
                                       + "): " + (truth ? "marked read as empty" : "empty read as marked"));
                }
            }
            std::cout << "| " << args.folders[f].filename().string() << " | " << predicted.size() << " | " << falseMarks
                      << " | " << missed << " | " << perThousand(falseMarks + missed, long(predicted.size())) << " | [";
            for (int t = 0; t < 3; ++t)
                std::cout << (t ? ", [" : "[") << confusion[t][0] << ", " << confusion[t][1] << ", " << confusion[t][2]
                          << "]";
            std::cout << "] |\n";
            allBoxes += long(predicted.size());
            allFalse += falseMarks;
            allMissed += missed;
        }
        std::cout << "| all | " << allBoxes << " | " << allFalse << " | " << allMissed << " | "
                  << perThousand(allFalse + allMissed, allBoxes) << " | |\n\n";
        // The limit applies per model and only to the printed list; the tables above count every
        // mistake, and a limit of 0 prints none.
        for (std::size_t i = 0; i < mistakes.size() && int(i) < args.listErrors; ++i)
            std::cout << "  " << mistakes[i] << '\n';
        if (!mistakes.empty())
            std::cout << '\n';

        if (args.levels.empty())
            continue;
        static const char* names[] = {"empty square boxes", "empty rings", "empty heavy outlines (2x or more)",
                                      "marks"};
        std::cout << "| paper | " << names[0] << ": read marked | " << names[1] << ": read marked | " << names[2]
                  << ": read marked | " << names[3] << ": read empty |\n|---|---|---|---|---|\n";
        for (const int level : args.levels) {
            // Counted anew for each level and summed over all folders, unlike the first table,
            // which has a row per folder.
            long count[groupCount] = {}, errors[groupCount] = {};
            for (const auto& crops : folders) {
                const auto predicted = classify(*classifier, crops, level);
                for (std::size_t i = 0; i < predicted.size(); ++i) {
                    const Group g = groupOf(crops[i]);
                    ++count[g];
                    // One test serves all four columns: in the three empty groups a mismatch can
                    // only be a box read as marked, in the marks group only a mark read as empty.
                    if ((predicted[i] != 2) != (crops[i].truth != 2))
                        ++errors[g];
                }
            }
            std::cout << "| " << level;
            for (int g = 0; g < groupCount; ++g)
                std::cout << " | " << errors[g] << " of " << count[g] << " (" << perThousand(errors[g], count[g])
                          << " per 1,000)";
            std::cout << " |\n";
        }
        std::cout << '\n';
    }
    return 0;
}
