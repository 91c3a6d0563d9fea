#pragma once

// Seeded random-number generators over the kit's uniform and Gaussian
// generators: the same seed always yields the same values.

namespace velt::vo
{
enum RandomDistribution
{
    uniform = 0,
    gaussian = 1,
};

// A kit generator state (from ippMalloc; release it with ippFree) and the
// distribution it belongs to. Copies share the state.
struct RandomState
{
    void* state = nullptr;
    RandomDistribution distribution = gaussian;
};

// Mean 0 and standard deviation sigma; uniform values lie on
// [-sigma sqrt 3, +sigma sqrt 3]. Any other distribution throws
// std::invalid_argument.
RandomState initializeRandomGenerator(RandomDistribution distribution, float sigma, unsigned int seed);

// Restarts the state's generator from seed at deviation sigma, in the
// state's own memory and with its distribution: allocates nothing.
void reseedRandomGenerator(RandomState state, float sigma, unsigned int seed);

// count values from the state's generator, advancing it; nothing for count <= 0.
void generateRandomValues(RandomState state, float* destination, int count);
} // namespace velt::vo
