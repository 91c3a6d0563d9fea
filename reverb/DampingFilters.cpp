/*
 * Runs a bank of first-order recursive filters, one per lane. Up to 32 samples of every lane are
 * turned into sample-major rows, the recursions of 16 lanes run side by side on each row, and the
 * rows are turned back. When the build has AVX2 paths and the machine has AVX2, 8 x 8
 * transpositions do the turning for whole blocks of 8 lanes and 8 samples, and the recursions run
 * four lanes to a vector; portable loops take what is left. setNumFilters sizes every buffer and
 * must come before setCoefficients and process.
 */
#include "DampingFilters.h"

#include "kit/KitTargets.h"

#include <algorithm>

#if KIT_AVX2_PATHS
#include <immintrin.h>
#endif

namespace velt::audio
{
namespace
{
// Samples of every lane turned sample-major at a time, and lanes whose
// recursions run together; both multiples of the 8 x 8 transposition.
constexpr int kChunk = 32;
constexpr int kGroup = 16;
constexpr int kBlock = 8;

// The kit takes its taps in the filter's precision.
double tap(double value)
{
    // 0.1, for example, comes back as 0.100000001490116…, the float nearest to it.
    return static_cast<double>(static_cast<float>(value));
}

int paddedLanes(int numFilters)
{
    // Rounds up to a whole group: 20 filters take 32 lanes, and 0 filters take none.
    return (numFilters + kGroup - 1) / kGroup * kGroup;
}

// chunk[k][l] = gains[l] * inputs[l][start + k] for lanes [firstLane,
// endLane) and k in [firstSample, endSample); chunk rows are stride floats
// apart.
void gatherPortable(const float* const* inputs, const float* gains, int firstLane, int endLane, int start,
                    int firstSample, int endSample, float* chunk, int stride)
{
    for (int k = firstSample; k < endSample; ++k)
        for (int l = firstLane; l < endLane; ++l)
            chunk[k * stride + l] = inputs[l][start + k] * gains[l];
}

// The way back: outputs[l][start + k] = chunk[k][l], over the same ranges.
void scatterPortable(const float* chunk, int stride, int firstLane, int endLane, int start, int firstSample,
                     int endSample, float* const* outputs)
{
    for (int k = firstSample; k < endSample; ++k)
        for (int l = firstLane; l < endLane; ++l)
            outputs[l][start + k] = chunk[k * stride + l];
}

#if KIT_AVX2_PATHS
// Rows r[0..7] become columns.
KIT_AVX2 inline void transpose8x8(__m256 r[kBlock])
{
    // Pairs of rows are interleaved, then pairs of elements are picked from those (0x44 takes the
    // low pair of each input, 0xEE the high pair), then 128-bit halves are joined (0x20 takes the
    // low halves, 0x31 the high). Together these move element j of row i to element i of row j.
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// gatherPortable for lanes and samples from 0 to whole blocks of 8.
KIT_AVX2 void gatherAvx2(const float* const* inputs, const float* gains, int start, int vectorLanes, int vectorSamples,
                         float* chunk, int stride)
{
    for (int l = 0; l < vectorLanes; l += kBlock)
        for (int k = 0; k < vectorSamples; k += kBlock)
        {
            __m256 r[kBlock];
            for (int j = 0; j < kBlock; ++j)
                r[j] = _mm256_mul_ps(_mm256_loadu_ps(inputs[l + j] + start + k), _mm256_set1_ps(gains[l + j]));
            transpose8x8(r);
            for (int j = 0; j < kBlock; ++j)
                _mm256_storeu_ps(chunk + (k + j) * stride + l, r[j]);
        }
}

KIT_AVX2 void scatterAvx2(const float* chunk, int stride, int start, int vectorLanes, int vectorSamples,
                          float* const* outputs)
{
    for (int l = 0; l < vectorLanes; l += kBlock)
        for (int k = 0; k < vectorSamples; k += kBlock)
        {
            __m256 r[kBlock];
            for (int j = 0; j < kBlock; ++j)
                r[j] = _mm256_loadu_ps(chunk + (k + j) * stride + l);
            transpose8x8(r);
            for (int j = 0; j < kBlock; ++j)
                _mm256_storeu_ps(outputs[l + j] + start + k, r[j]);
        }
}
#endif

// m steps of kGroup recursions side by side on sample-major rows, in place.
void recursePortable(float* rows, int stride, int m, const double* c0, const double* c1, const double* p1, double* d)
{
    double state[kGroup];
    // Works on a copy of the states and stores them back once, after all m rows.
    std::copy(d, d + kGroup, state);
    for (int k = 0; k < m; ++k)
    {
        float* row = rows + k * stride;
        for (int l = 0; l < kGroup; ++l)
        {
            const double in = static_cast<double>(row[l]);
            const double y = c0[l] * in + state[l];
            // Transposed direct form: the output adds the stored state, then the state takes in
            // the input and the output for the next sample.
            state[l] = c1[l] * in - p1[l] * y;
            row[l] = static_cast<float>(y);
        }
    }
    std::copy(state, state + kGroup, d);
}

#if KIT_AVX2_PATHS
// recursePortable, four lanes to a vector.
KIT_AVX2 void recurseAvx2(float* rows, int stride, int m, const double* c0, const double* c1, const double* p1,
                          double* d)
{
    constexpr int kVectors = kGroup / 4;
    __m256d b0[kVectors], b1[kVectors], a1[kVectors], state[kVectors];
    for (int v = 0; v < kVectors; ++v)
    {
        // Reads 16 consecutive coefficients and states starting at the group's first lane; padding
        // to whole groups keeps these reads inside the vectors.
        b0[v] = _mm256_loadu_pd(c0 + 4 * v);
        b1[v] = _mm256_loadu_pd(c1 + 4 * v);
        a1[v] = _mm256_loadu_pd(p1 + 4 * v);
        state[v] = _mm256_loadu_pd(d + 4 * v);
    }
    for (int k = 0; k < m; ++k)
    {
        float* row = rows + k * stride;
        for (int v = 0; v < kVectors; ++v)
        {
            // Four floats widen to doubles, and the output narrows back to floats when it is
            // stored.
            const __m256d in = _mm256_cvtps_pd(_mm_loadu_ps(row + 4 * v));
            const __m256d y = _mm256_add_pd(_mm256_mul_pd(b0[v], in), state[v]);
            state[v] = _mm256_sub_pd(_mm256_mul_pd(b1[v], in), _mm256_mul_pd(a1[v], y));
            _mm_storeu_ps(row + 4 * v, _mm256_cvtpd_ps(y));
        }
    }
    for (int v = 0; v < kVectors; ++v)
        _mm256_storeu_pd(d + 4 * v, state[v]);
}
#endif
} // namespace

void DampingFilters::setNumFilters(int numFilters_)
{
    numFilters = std::max(numFilters_, 0);
    const auto lanes = static_cast<std::size_t>(paddedLanes(numFilters));
    // Padding lanes pass their input through with no memory: b0 is 1, and b1 and a1 are 0.
    b0.assign(lanes, 1.0);
    b1.assign(lanes, 0.0);
    a1.assign(lanes, 0.0);
    memory.assign(lanes, 0.0);
    unitGains.assign(static_cast<std::size_t>(numFilters), 1.0f);
    // Silent lanes stay zero: only real lanes are ever gathered.
    chunk.assign(lanes * kChunk, 0.0f);
}

void DampingFilters::setCoefficients(int filter, const IirCoefficients& coefficients)
{
    const auto f = static_cast<std::size_t>(filter);
    const double a0 = tap(coefficients.a[0]);
    // Each tap is rounded first and then divided by a0, so the recursion's leading denominator is
    // 1.
    b0[f] = tap(coefficients.b[0]) / a0;
    b1[f] = tap(coefficients.b[1]) / a0;
    a1[f] = tap(coefficients.a[1]) / a0;
    // The kit's filters carry their memory across a change in single precision.
    memory[f] = tap(memory[f]);
}

void DampingFilters::reset()
{
    // Only the memory is cleared; the coefficients stay as set.
    std::fill(memory.begin(), memory.end(), 0.0);
}

void DampingFilters::process(float* const* signals, int numSamples)
{
    // Runs in place with unit gains. Each chunk is gathered whole before it is scattered, so the
    // outputs may be the inputs.
    process(signals, unitGains.data(), signals, numSamples);
}

void DampingFilters::process(const float* const* inputs, const float* gains, float* const* outputs, int numSamples)
{
    const int stride = paddedLanes(numFilters);
#if KIT_AVX2_PATHS
    const bool avx2 = kitHasAvx2();
    // Only whole blocks of 8 lanes go to the vectors: 20 filters give 16 vector lanes and leave
    // lanes 16 to 19 to the portable loops.
    const int vectorLanes = avx2 ? numFilters / kBlock * kBlock : 0;
#else
    const int vectorLanes = 0;
#endif
    float* rows = chunk.data();
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int m = std::min(kChunk, numSamples - start);
        // With m at 13, for example, the vectors take samples 0 to 7 and the portable loops take 8
        // to 12.
        const int vectorSamples = m / kBlock * kBlock;
#if KIT_AVX2_PATHS
        gatherAvx2(inputs, gains, start, vectorLanes, vectorSamples, rows, stride);
#endif
        // What the vectors leave: the last lanes, the last samples.
        gatherPortable(inputs, gains, vectorLanes, numFilters, start, 0, vectorSamples, rows, stride);
        gatherPortable(inputs, gains, 0, numFilters, start, vectorSamples, m, rows, stride);
        // Runs over the padding lanes too, so each group of 16 is whole; stride is the padded lane
        // count.
        for (int l = 0; l < stride; l += kGroup)
        {
            const auto i = static_cast<std::size_t>(l);
#if KIT_AVX2_PATHS
            if (avx2)
            {
                recurseAvx2(rows + l, stride, m, &b0[i], &b1[i], &a1[i], &memory[i]);
                continue;
            }
#endif
            recursePortable(rows + l, stride, m, &b0[i], &b1[i], &a1[i], &memory[i]);
        }
#if KIT_AVX2_PATHS
        scatterAvx2(rows, stride, start, vectorLanes, vectorSamples, outputs);
#endif
        scatterPortable(rows, stride, vectorLanes, numFilters, start, 0, vectorSamples, outputs);
        // The scatters write only real lanes, so padding lanes never reach the outputs.
        scatterPortable(rows, stride, 0, numFilters, start, vectorSamples, m, outputs);
    }
}
} // namespace velt::audio
