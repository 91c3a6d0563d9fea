/*
 * Draws n floats from a Mersenne Twister seeded with seed, so repeated runs with one seed get the
 * same samples.
 */
#pragma once

// Reproducible test input: uniform noise in [-1, 1).

#include <random>
#include <vector>

inline std::vector<float> uniformNoise(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
        v = uniform(random);
    return x;
}
