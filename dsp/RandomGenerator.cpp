#include "RandomGenerator.h"

#include "VectorOps.h"
#include "kit/KitRandom.h"

#include <stdexcept>

namespace velt::vo
{
namespace
{
template <typename KitState, typename Initialise>
RandomState makeState(RandomDistribution distribution, IppStatus (*getSize)(int*), Initialise initialise)
{
    int size = 0;
    checkStatus(getSize(&size));
    auto* state = static_cast<KitState*>(ippMalloc(size));
    if (const IppStatus status = initialise(state); status < 0)
    {
        ippFree(state);
        checkStatus(status);
    }
    return { state, distribution };
}
} // namespace

RandomState initializeRandomGenerator(RandomDistribution distribution, float sigma, unsigned int seed)
{
    switch (distribution)
    {
    case gaussian:
        return makeState<IppsRandGaussState_32f>(gaussian, ippsRandGaussGetSize_32f,
                                                 [&](auto* state)
                                                 { return ippsRandGaussInit_32f(state, 0.0f, sigma, seed); });
    case uniform:
    {
        const float bound = sigma * 1.7320508f;
        return makeState<IppsRandUniState_32f>(uniform, ippsRandUniformGetSize_32f,
                                               [&](auto* state)
                                               { return ippsRandUniformInit_32f(state, -bound, bound, seed); });
    }
    }
    throw std::invalid_argument("Unknown random distribution in call to initializeRandomGenerator.");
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
