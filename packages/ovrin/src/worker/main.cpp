// ovrin-worker: the mark-recognition engine's worker process. The engine service starts it and
// talks to it over standard input and output; a crash in here cannot take the application down.

#include "worker/ServiceState.h"
#include "worker/WorkerLoop.h"
#include "worker/WorkerMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int intArgument(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    ovrin::setUpWorkerMemory();
    ovrin::ServiceBoot boot;
    boot.mlThreads = intArgument(argc, argv, "--ml-threads", 1);
    boot.maxEngines = intArgument(argc, argv, "--max-engines", 8);
    boot.maxOpenScans = intArgument(argc, argv, "--max-open-scans", 4);

    // The protocol keeps the original standard output; anything a library prints goes to stderr,
    // so a stray message cannot corrupt a frame.
    const int protocolOut = ::dup(STDOUT_FILENO);
    if (protocolOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("ovrin-worker: dup");
        return 3;
    }
    ovrin::ServiceState state(boot);
    return ovrin::serveRequests(STDIN_FILENO, protocolOut, state);
}
