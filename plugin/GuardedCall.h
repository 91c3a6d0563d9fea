#pragma once

// Host entry points report what they throw on the standard error stream and
// return a fallback instead: no exception may reach a host.

#include <exception>
#include <iostream>

namespace shell
{
inline void reportFailure(const char* what)
{
    std::cerr << what;
}

// Runs a host entry point; what it throws is reported and replaced by fallback.
template <typename Result, typename Function> Result guarded(Result fallback, Function&& function)
{
    try
    {
        return function();
    }
    catch (const std::exception& e)
    {
        reportFailure(e.what());
    }
    catch (...)
    {
        reportFailure("unknown exception");
    }
    return fallback;
}

template <typename Function> void guarded(Function&& function)
{
    guarded(0,
            [&]
            {
                function();
                return 0;
            });
}
} // namespace shell
