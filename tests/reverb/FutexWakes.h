#pragma once

// Counts the futex wakes a thread makes: the system call with which a thread
// that lets go of a lock wakes another one asleep on it. A seccomp filter on
// the watched thread traps each wake; the handler counts it and makes the
// call itself.

namespace futexwakes
{
// Watches the calling thread from now on, for as long as it lives. False
// where that cannot be done (a processor other than x86-64, or a kernel
// that refuses the filter).
bool watchThisThread();
// Wakes made on watched threads so far.
long count();
} // namespace futexwakes
