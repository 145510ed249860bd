// lumora-cli as the user starts it: a program without Qt that adds the huge-page heap tunables and
// starts the real command-line program beside it. Restarting the real program itself would load
// its forty-odd libraries twice, some 20 ms on every command. The commands that only read files
// go to the light program, which loads a fraction of those libraries.

#include "cli_parser_commands.h"
#include "core/huge_page_heap.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* programFor(int argc, char* argv[])
{
    if (argc > 1) {
        for (const char* name : lumora::cli_parsers::kCommands) {
            if (std::strcmp(argv[1], name) == 0)
                return lumora::cli_parsers::kProgram;
        }
    }
    return LUMORA_CLI_PROGRAM;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string program = lumora::runningProgramPath();
    const size_t slash = program.rfind('/');
    if (program.empty() || slash == std::string::npos) {
        std::fputs("lumora-cli: cannot find its own location\n", stderr);
        return 1;
    }
    program.resize(slash + 1);
    program += programFor(argc, argv);
    lumora::addHugePageHeapTunables();
    execv(program.c_str(), argv);
    std::perror(("lumora-cli: cannot start " + program).c_str());
    return 1;
}
