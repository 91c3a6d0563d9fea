/*
 * Counts futex wakes by putting a seccomp filter on the calling thread that traps every wake with
 * SIGSYS. The handler adds one to a counter and makes the same call again, with kOwnCall in the
 * sixth argument so that the filter lets this call through. Each thread has to call
 * watchThisThread for itself. All watched threads add to one shared counter, which count() reads.
 */
#include "FutexWakes.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

#if defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace futexwakes
{
namespace
{
// Shared by the handlers of every watched thread, so it is atomic; relaxed order is enough because
// only the total is read.
std::atomic<long> wakes { 0 };

#if defined(__x86_64__)
// Put where a wake takes no argument (the sixth), so that the handler's own
// call passes the filter.
constexpr unsigned kOwnCall = 0x5eed1e55u;

void onTrappedWake(int, siginfo_t*, void* context)
{
    // The saved registers hold the trapped call's arguments in the x86-64 system call order: rdi,
    // rsi, rdx, r10, r8.
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    wakes.fetch_add(1, std::memory_order_relaxed);
    // The signal can land in any code, and the call below can overwrite errno.
    const int savedErrno = errno;
    const long result = syscall(SYS_futex, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                registers[REG_R10], registers[REG_R8], kOwnCall);
    // Writes the result into RAX the way the kernel reports it, a negative errno on failure, so
    // the interrupted code sees what an untrapped wake would have returned.
    registers[REG_RAX] = result == -1 ? -errno : result;
    errno = savedErrno;
}
#endif
} // namespace

bool watchThisThread()
{
#if defined(__x86_64__)
    struct sigaction action
    {
    };
    action.sa_sigaction = onTrappedWake;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // The handler goes in before the filter: a trapped wake with no SIGSYS handler would kill the
    // thread. No-new-privileges must be set before an unprivileged process may install a filter.
    if (sigaction(SIGSYS, &action, nullptr) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const auto lowWordOf = [](std::size_t argument)
    { return static_cast<unsigned>(offsetof(seccomp_data, args) + argument * sizeof(__u64)); };
    // Calls from other architectures, other system calls and futex operations other than wake
    // pass. A wake passes only when the low word of its sixth argument equals kOwnCall. Masking
    // with FUTEX_CMD_MASK strips the flags, so private wakes are trapped too.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_futex, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, lowWordOf(1)), // the operation, less its flags
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, static_cast<unsigned>(FUTEX_CMD_MASK)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FUTEX_WAKE, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, lowWordOf(5)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOwnCall, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    // Without SECCOMP_FILTER_FLAG_TSYNC the filter binds this thread alone.
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
#else
    return false;
#endif
}

long count()
{
    return wakes.load(std::memory_order_relaxed);
}
} // namespace futexwakes
