// Runs the fuzz entry without libFuzzer (gcc builds): every corpus file, then deterministic
// mutations of them. Usage: veskar_localbase_fuzz_replay CORPUS_DIR [ITERATIONS]

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// C linkage must match the definition in the fuzz target, or the two will not link.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " CORPUS_DIR [ITERATIONS]\n";
        return 2;
    }
    std::vector<std::string> inputs;
    // Subfolders are not descended into. Inputs are later picked by index, so the mutations follow
    // from the listing order as well as from the seed.
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        inputs.push_back(s.str());
    }
    // An empty list would make the modulo by inputs.size() below a division by zero.
    if (inputs.empty()) {
        std::cerr << "empty corpus\n";
        return 1;
    }
    // A count of 0 replays the corpus alone; text that is no number makes stol throw.
    const long iterations = argc > 2 ? std::stol(argv[2]) : 100000;
    auto run = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (const auto& s : inputs)
        run(s);
    std::mt19937 rng(20240506);
    const std::string alphabet = "(),.:*=&%\"\\/ +-_abcdeqilnstuvwxyz0123456789ABCQTU\x00\x01\xff";
    for (long i = 0; i < iterations; ++i) {
        // A copy is edited, so the corpus entry stays intact for later rounds; each copy gets 1 to
        // 8 edits.
        std::string s = inputs[rng() % inputs.size()];
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // pos may equal the size, which lets an insert append. Erasing and overwriting need an
            // existing byte, hence their pos < s.size() tests.
            const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 4) {
            case 0:
                s.insert(pos, 1, alphabet[rng() % alphabet.size()]);
                break;
            case 1:
                if (pos < s.size())
                    s.erase(pos, 1 + rng() % 4);
                break;
            case 2:
                if (pos < s.size())
                    s[pos] = static_cast<char>(rng() % 256);
                break;
            case 3: {
                const std::string& other = inputs[rng() % inputs.size()];
                if (!other.empty()) {
                    // Splices 1 to 16 bytes of a corpus entry into this one; substr stops at the
                    // end of other, so a late start just gives a shorter piece.
                    const std::size_t from = rng() % other.size();
                    s.insert(pos, other.substr(from, 1 + rng() % 16));
                }
                break;
            }
            }
        }
        run(s);
    }
    std::cout << "replayed " << inputs.size() << " corpus inputs and " << iterations << " mutations\n";
    return 0;
}
