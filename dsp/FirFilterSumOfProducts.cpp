/*
 * Computes the bin-by-bin complex sum of products declared in FirFilterParts.h: the first term is
 * written over dst, the others are added two per pass, and an odd leftover term gets one more
 * pass.
 */
#include "FirFilterParts.h"

namespace velt::audio::fir
{
KIT_HOT void sumOfProducts(const float* const* KIT_RESTRICT a, const float* const* KIT_RESTRICT b, int terms,
                           float* KIT_RESTRICT dst, int n)
{
    const float* KIT_RESTRICT a0 = a[0];
    const float* KIT_RESTRICT b0 = b[0];
    // Bins are interleaved re, im floats, so i steps by 2 over 2n floats; the first term
    // overwrites dst, which therefore needs no clearing; a0 = 1+2i, b0 = 3+4i gives -5+10i.
    for (int i = 0; i < 2 * n; i += 2)
    {
        dst[i] = a0[i] * b0[i] - a0[i + 1] * b0[i + 1];
        dst[i + 1] = a0[i] * b0[i + 1] + a0[i + 1] * b0[i];
    }
    int t = 1;
    // With terms = 4, the pass at t = 1 adds terms 1 and 2 and leaves t = 3 for the tail; with
    // terms = 3 nothing is left.
    for (; t + 1 < terms; t += 2)
    {
        const float* KIT_RESTRICT a1 = a[t];
        const float* KIT_RESTRICT b1 = b[t];
        const float* KIT_RESTRICT a2 = a[t + 1];
        const float* KIT_RESTRICT b2 = b[t + 1];
        for (int i = 0; i < 2 * n; i += 2)
        {
            // The parentheses add the two products to dst in term order.
            dst[i] = (dst[i] + (a1[i] * b1[i] - a1[i + 1] * b1[i + 1])) + (a2[i] * b2[i] - a2[i + 1] * b2[i + 1]);
            dst[i + 1] =
                (dst[i + 1] + (a1[i] * b1[i + 1] + a1[i + 1] * b1[i])) + (a2[i] * b2[i + 1] + a2[i + 1] * b2[i]);
        }
    }
    if (t < terms)
    {
        const float* KIT_RESTRICT a1 = a[t];
        const float* KIT_RESTRICT b1 = b[t];
        for (int i = 0; i < 2 * n; i += 2)
        {
            dst[i] += a1[i] * b1[i] - a1[i + 1] * b1[i + 1];
            dst[i + 1] += a1[i] * b1[i + 1] + a1[i + 1] * b1[i];
        }
    }
}
} // namespace velt::audio::fir
