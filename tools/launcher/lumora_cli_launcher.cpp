// lumora-cli as the user starts it: a program without Qt that adds the huge-page heap tunables and
// starts the real command-line program beside it. Restarting the real program itself would load
// its forty-odd libraries twice, some 20 ms on every command.

#include "core/huge_page_heap.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    std::string program = lumora::runningProgramPath();
    const size_t slash = program.rfind('/');
    if (program.empty() || slash == std::string::npos) {
        std::fputs("lumora-cli: cannot find its own location\n", stderr);
        return 1;
    }
    program.resize(slash + 1);
    // Beside the launcher in the build tree; in lib/lumora-iptv/ once installed.
    const std::string beside = program + LUMORA_CLI_PROGRAM;
    program = access(beside.c_str(), X_OK) == 0 ? beside : program + "../lib/lumora-iptv/" LUMORA_CLI_PROGRAM;
    lumora::addHugePageHeapTunables();
    execv(program.c_str(), argv);
    std::perror(("lumora-cli: cannot start " + program).c_str());
    return 1;
}
