/*
 * Wraps the kit's Gaussian and uniform generator states. stateSize chooses the memory size for
 * each distribution, and initialise seeds a state at mean 0 and deviation sigma. The public
 * functions allocate a state, reseed it or draw values from it. initializeRandomGenerator must run
 * first, because the other two work on the memory it returns.
 */
#include "RandomGenerator.h"

#include "VectorOps.h"
#include "kit/KitRandom.h"

#include <stdexcept>

namespace velt::vo
{
namespace
{
// Kit state memory of each distribution's generator, or 0 for an unknown one.
int stateSize(RandomDistribution distribution)
{
    // The size stays 0 when the switch matches neither case, and the caller reads that 0 as an
    // unknown distribution.
    int size = 0;
    switch (distribution)
    {
    case gaussian:
        checkStatus(ippsRandGaussGetSize_32f(&size));
        break;
    case uniform:
        checkStatus(ippsRandUniformGetSize_32f(&size));
        break;
    }
    return size;
}

IppStatus initialise(RandomState state, float sigma, unsigned int seed)
{
    if (state.distribution == gaussian)
        return ippsRandGaussInit_32f(static_cast<IppsRandGaussState_32f*>(state.state), 0.0f, sigma, seed);
    // A uniform law on [-b, b] has deviation b / sqrt 3, so b = sigma sqrt 3 gives deviation
    // sigma. For sigma 2, b is about 3.46.
    const float bound = sigma * 1.7320508f;
    return ippsRandUniformInit_32f(static_cast<IppsRandUniState_32f*>(state.state), -bound, bound, seed);
}
} // namespace

RandomState initializeRandomGenerator(RandomDistribution distribution, float sigma, unsigned int seed)
{
    const int size = stateSize(distribution);
    if (size == 0)
        throw std::invalid_argument("Unknown random distribution in call to initializeRandomGenerator.");
    const RandomState state { ippMalloc(size), distribution };
    if (const IppStatus status = initialise(state, sigma, seed); status < 0)
    {
        // The memory is freed before checkStatus reports the error, because the caller never
        // receives this state and so cannot free it.
        ippFree(state.state);
        checkStatus(status);
    }
    return state;
}

void reseedRandomGenerator(RandomState state, float sigma, unsigned int seed)
{
    checkStatus(initialise(state, sigma, seed));
}

void generateRandomValues(RandomState state, float* destination, int count)
{
    if (count <= 0)
        return;
    if (state.distribution == gaussian)
        checkStatus(ippsRandGauss_32f(destination, count, static_cast<IppsRandGaussState_32f*>(state.state)));
    else if (state.distribution == uniform)
        checkStatus(ippsRandUniform_32f(destination, count, static_cast<IppsRandUniState_32f*>(state.state)));
}
} // namespace velt::vo
