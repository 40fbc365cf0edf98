// veskar-sane-helper: runs SANE in a process of its own, one per call, so that each caller's SANE
// configuration (SANE_CONFIG_DIR, read once per process) holds and a driver that crashes or hangs
// cannot take the program with it.
//
//   veskar-sane-helper list
//       -> {"devices": [{"name", "vendor", "model", "type", "label"}, ...]}
//   veskar-sane-helper scan --device NAME --folder DIR [--limit-ms N] [--source auto|feeder|flatbed]
//                           [--colour gray|device] [--dpi N]
//       -> {"pages": [path, ...]}
// Either may answer {"error": {"status": "SANE_STATUS_...", "message": text}} instead. The one reply is
// a single line of JSON on standard output. During a scan a line "cancel" on standard input, or its
// end (the caller went away), cancels the scan; its pages are removed.

#include "veskar/scanner/SaneScanner.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
using namespace veskar::scanner;

bool s_replied = false;

// Once the caller has its answer, a driver that hangs while the device is stopped must not keep this
// process alive: ending it releases the device just the same.
constexpr auto k_stopGrace = std::chrono::seconds(20);

int reply(const Json& json)
{
    std::cout << json.dump() << std::endl;
    if (!s_replied) {
        std::thread([] {
            std::this_thread::sleep_for(k_stopGrace);
            std::_Exit(0);
        }).detach();
    }
    s_replied = true;
    return 0;
}

int usage()
{
    std::cerr << "usage: veskar-sane-helper list\n"
                 "       veskar-sane-helper scan --device NAME --folder DIR [--limit-ms N]"
                 " [--source auto|feeder|flatbed] [--colour gray|device] [--dpi N]\n";
    return 2;
}

std::atomic_bool s_cancel{false};

void watchInput()
{
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "cancel")
                break;
        }
        s_cancel = true;
    }).detach();
}

ScanRequest parseScan(int argc, char** argv)
{
    std::map<std::string, std::string> values;
    for (int i = 2; i + 1 < argc; i += 2)
        values[argv[i]] = argv[i + 1];
    if ((argc - 2) % 2 != 0 || !values.count("--device") || !values.count("--folder"))
        throw std::invalid_argument("scan needs --device and --folder");
    ScanRequest request;
    request.device = values["--device"];
    request.folder = values["--folder"];
    if (values.count("--limit-ms"))
        request.limit = std::chrono::milliseconds(std::stoll(values["--limit-ms"]));
    if (values.count("--dpi"))
        request.dpi = std::stoi(values["--dpi"]);
    const std::string source = values.count("--source") ? values["--source"] : "auto";
    request.source = source == "feeder"    ? SourceChoice::feeder
                     : source == "flatbed" ? SourceChoice::flatbed
                     : source == "auto"    ? SourceChoice::automatic
                                           : throw std::invalid_argument("unknown source " + source);
    const std::string colour = values.count("--colour") ? values["--colour"] : "gray";
    request.colour = colour == "device" ? ColourChoice::deviceDefault
                     : colour == "gray" ? ColourChoice::grayOrColour
                                        : throw std::invalid_argument("unknown colour " + colour);
    return request;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    ScanRequest request;
    try {
        if (command == "scan")
            request = parseScan(argc, argv);
        else if (command != "list" || argc != 2)
            return usage();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return usage();
    }

    try {
        SaneSession session;
        if (command == "list") {
            Json devices = Json::array();
            for (const auto& d : session.devices())
                devices.push_back({{"name", d.name},
                                   {"vendor", d.vendor},
                                   {"model", d.model},
                                   {"type", d.type},
                                   {"label", d.label()}});
            return reply({{"devices", devices}});
        }
        watchInput();
        // The reply goes out as soon as the outcome is known; stopping the device may take a while.
        const auto report = [](const std::vector<std::filesystem::path>& pages, const SaneFailure* failure) {
            if (failure) {
                reply({{"error", {{"status", failure->status()}, {"message", failure->what()}}}});
                return;
            }
            Json paths = Json::array();
            for (const auto& page : pages)
                paths.push_back(page.string());
            reply({{"pages", paths}});
        };
        (void)session.scan(
            request, [] { return s_cancel.load(); }, report);
        return 0;
    } catch (const SaneFailure& failure) {
        return s_replied ? 0 : reply({{"error", {{"status", failure.status()}, {"message", failure.what()}}}});
    } catch (const std::exception& e) {
        return s_replied ? 0 : reply({{"error", {{"status", "helper-failure"}, {"message", e.what()}}}});
    }
}
