#pragma once

// A 250k-item catalog is some 200 MiB of small heap blocks, touched for the first time while it is
// built. On the virtual machines we measure on, a first touch costs ~3 ms per MiB in 4 KiB pages
// and a small fraction of that in 2 MiB pages; glibc's malloc asks the kernel for transparent huge
// pages only when the tunable glibc.malloc.hugetlb=1 is set at program start. The heap then also
// grows in 64 MiB steps (glibc.malloc.top_pad) instead of a few pages at a time: untouched steps
// cost address space only, and each growth is a system call and a fresh huge-page advice. Reading
// a 250k-item cache file took 0.62 s with huge pages alone and 0.37 s with both. Programs that
// build catalogs call restartWithHugePageHeap first thing in main(): it starts the program again,
// once, with the tunables added (lumora-cli has a launcher that adds them before starting the real
// program, which then loads its libraries only once). Nothing happens where the tunable is already given (either way: a user's
// glibc.malloc.hugetlb=0 is a choice), where the kernel has huge pages off, under a sanitizer's own
// allocator, or off glibc/Linux; a failed restart leaves the program running as it is.
//
// The tunables are ours, not the user's: VLC, xdg-open or a file manager started from the program
// must not inherit them. addHugePageHeapTunables keeps the user's value (or its absence) beside
// them, and the started program puts it back first thing (restartWithHugePageHeap does, and
// restoreUserEnvironment for a program a launcher started), so every child sees the environment
// the user gave. glibc read the tunables when the program started; changing them later does not
// change its heap.
//
// Header only and free of Qt: the thin desktop host uses it without linking the libraries.

#include <cstdlib> // first: defines __GLIBC__ for the tests below

#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <cstdio>
#include <cstring>
#endif
#if defined(__linux__)
#include <unistd.h>
#endif

namespace lumora {

inline constexpr const char* kHugePageHeapTunable = "glibc.malloc.hugetlb=1";
inline constexpr const char* kHeapGrowthTunable = "glibc.malloc.top_pad=67108864";
// The user's GLIBC_TUNABLES while ours are in place: "-" when there was none, else "=" and the value.
inline constexpr const char* kUserTunablesVariable = "LUMORA_USER_GLIBC_TUNABLES";

// Whether this process was started with the tunable already in place.
inline bool hugePageHeapRequested() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables && std::strstr(tunables, "glibc.malloc.hugetlb=") != nullptr;
#else
    return false;
#endif
}

// Adds the tunables to GLIBC_TUNABLES for a program started from here on; true when it did. For a
// launcher that starts the real program (and for the restart below).
inline bool addHugePageHeapTunables() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#endif
#endif
    if (hugePageHeapRequested())
        return false;
    // "always" and "madvise" both honour malloc's advice; "never" does not.
    char mode[128] = {};
    if (FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re")) {
        const size_t n = std::fread(mode, 1, sizeof mode - 1, f);
        std::fclose(f);
        mode[n] = '\0';
    }
    if (!std::strstr(mode, "[always]") && !std::strstr(mode, "[madvise]"))
        return false;
    std::string tunables;
    const char* given = std::getenv("GLIBC_TUNABLES");
    if (setenv(kUserTunablesVariable, given ? (std::string("=") + given).c_str() : "-", 1) != 0)
        return false;
    if (given && *given) {
        tunables = given;
        tunables += ':';
    }
    tunables += kHugePageHeapTunable;
    if (!given || !std::strstr(given, "glibc.malloc.top_pad=")) {
        tunables += ':';
        tunables += kHeapGrowthTunable;
    }
    return setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0;
#else
    return false;
#endif
}

// Puts back the user's GLIBC_TUNABLES, or its absence, where addHugePageHeapTunables replaced it:
// for the programs this one starts. Call it before any thread starts (it changes the environment).
inline void restoreUserEnvironment() noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    const char* saved = std::getenv(kUserTunablesVariable);
    if (!saved)
        return;
    if (saved[0] == '=')
        setenv("GLIBC_TUNABLES", saved + 1, 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(kUserTunablesVariable);
#endif
}

// The path of the running program, or an empty text.
inline std::string runningProgramPath()
{
#if defined(__linux__)
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    return std::string(self, size_t(length));
#else
    return {};
#endif
}

// Restarts the program once with the tunables; in the restarted program (or where no restart
// happens) the user's environment is back in place when it returns.
inline void restartWithHugePageHeap(char** argv) noexcept
{
#if defined(__linux__) && defined(__GLIBC__)
    if (argv && argv[0] && addHugePageHeapTunables()) {
        // The program's own path, not /proc/self/exe: the process is named after the file it runs.
        const std::string self = runningProgramPath();
        if (!self.empty())
            execv(self.c_str(), argv); // returns only on failure: run on as started
    }
    restoreUserEnvironment();
#else
    (void)argv;
#endif
}

} // namespace lumora
