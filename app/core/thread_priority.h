#pragma once

// Background threads that build or compress catalogs yield to the UI thread on a two-core
// machine: they lower their own priority (nice 10) where the system allows. Never raised again,
// so no privilege is needed; call it only on a thread that is ours alone and ends with its work.

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lumora {

inline void lowerCurrentThreadPriority() noexcept
{
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}

} // namespace lumora
