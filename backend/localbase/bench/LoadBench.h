#pragma once

#include "LocalbaseClient.h"

#include <functional>
#include <string>

namespace veskar::localbase::testing {

struct LoadSetup
{
    LocalbaseClient client;
    Session a;
    int serverPid = -1;
    // The body of save_scan_page_with_answers for a fresh request uid and an uploaded page image.
    std::function<std::string(const std::string& request, const std::string& image)> saveBody;
};

// Many clients at once, half of them without pause, each on its own keep-alive connection: list,
// upload, save, now and then a sign-in. Prints latencies, first replies, resets and whether every
// acknowledged save was stored once; 0 when the targets are met.
int runLoad(const LoadSetup& s, int seconds, int clients);

// Large uploads on new connections, then the server's resident memory at idle; 0 when within target.
int runMemory(const LoadSetup& s, int bodies, int mib);

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), or -1.
long serverRssKiB(int pid, const char* field);

} // namespace veskar::localbase::testing
