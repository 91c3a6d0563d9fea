#include "TransformCount.h"

#include <dlfcn.h>
#include <fftw3.h>

namespace
{
thread_local std::int64_t executed = 0;

// FFTW's own entry point of that name, past this program's.
template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace transforms
{
std::int64_t count()
{
    return executed;
}
} // namespace transforms

// The kit's transforms go through these three; the program's definitions
// take the place of the library's.
extern "C"
{
    void fftwf_execute_dft(const fftwf_plan plan, fftwf_complex* in, fftwf_complex* out)
    {
        static const auto run = next<void (*)(const fftwf_plan, fftwf_complex*, fftwf_complex*)>("fftwf_execute_dft");
        ++executed;
        run(plan, in, out);
    }

    void fftwf_execute_dft_r2c(const fftwf_plan plan, float* in, fftwf_complex* out)
    {
        static const auto run = next<void (*)(const fftwf_plan, float*, fftwf_complex*)>("fftwf_execute_dft_r2c");
        ++executed;
        run(plan, in, out);
    }

    void fftwf_execute_dft_c2r(const fftwf_plan plan, fftwf_complex* in, float* out)
    {
        static const auto run = next<void (*)(const fftwf_plan, fftwf_complex*, float*)>("fftwf_execute_dft_c2r");
        ++executed;
        run(plan, in, out);
    }
}
