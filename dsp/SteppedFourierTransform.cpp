/*
 * Spreads one real Fourier transform of size samples over a run of steps, so that each step does a
 * bounded share of the work. The input is split by decimation in time into 2^levels leaves of
 * leafSize samples, and the kit transforms each leaf. Then, from the deepest level up, pairs of
 * child spectra are joined with twiddles into their parent. Each level's joins are cut into leaves
 * shares. The inverse runs the splits top down and the leaf transforms last. prepare must come
 * first, and since each step reads what earlier steps wrote, steps run in increasing order.
 */
#include "SteppedFourierTransform.h"

#include "MathEx.h"
#include "kit/KitTargets.h"

#include <algorithm>
#include <cmath>

namespace velt::audio
{
namespace
{
using kit::asFloats;

// Bins first ... end - 1 of a spectrum of M samples from its even and odd
// samples' spectra E and O (M / 2 = half samples each, of which the bins up
// to M / 4 are kept; the others are their conjugates mirrored):
// X[k] = E[k] + W^k O[k], W = e^(-2 pi i / M), interleaved complex bins.
KIT_HOT void joinHalves(const float* KIT_RESTRICT even, const float* KIT_RESTRICT odd, const float* KIT_RESTRICT w,
                        float* KIT_RESTRICT out, int half, int first, int end)
{
    // The halves' spectra store only bins 0 ... half / 2, so bins past that take bin half - k
    // conjugated. The clamp keeps this switch point inside the share. For M = 16 (half 8), out bin
    // 6 reads stored bin 2.
    const int middle = std::clamp(half / 2 + 1, first, end);
    for (int k = first; k < middle; ++k)
    {
        const float oRe = odd[2 * k], oIm = odd[2 * k + 1];
        out[2 * k] = even[2 * k] + (w[2 * k] * oRe - w[2 * k + 1] * oIm);
        out[2 * k + 1] = even[2 * k + 1] + (w[2 * k] * oIm + w[2 * k + 1] * oRe);
    }
    for (int k = middle; k < end; ++k)
    {
        const int m = half - k;
        const float oRe = odd[2 * m], oIm = -odd[2 * m + 1];
        out[2 * k] = even[2 * m] + (w[2 * k] * oRe - w[2 * k + 1] * oIm);
        // conj(E[m]) has imaginary part -E[m].im.
        out[2 * k + 1] = -even[2 * m + 1] + (w[2 * k] * oIm + w[2 * k + 1] * oRe);
    }
}

// The inverse of joinHalves for bins first ... end - 1 of E and O (up to
// M / 4), unscaled as the transforms: with X[k + M / 2] the conjugate of
// X[M / 2 - k], E[k] = X[k] + X[k + M / 2] and O[k] = W^-k (X[k] - X[k + M / 2]).
KIT_HOT void splitHalves(const float* KIT_RESTRICT node, const float* KIT_RESTRICT w, float* KIT_RESTRICT even,
                         float* KIT_RESTRICT odd, int half, int first, int end)
{
    for (int k = first; k < end; ++k)
    {
        const int m = half - k;
        const float aRe = node[2 * k], aIm = node[2 * k + 1];
        // b is X[half - k] conjugated, which stands in for the unstored X[k + half].
        const float bRe = node[2 * m], bIm = -node[2 * m + 1];
        const float dRe = aRe - bRe, dIm = aIm - bIm;
        even[2 * k] = aRe + bRe;
        even[2 * k + 1] = aIm + bIm;
        // Multiplies d by the conjugate of the stored twiddle, giving W^-k.
        odd[2 * k] = w[2 * k] * dRe + w[2 * k + 1] * dIm;
        odd[2 * k + 1] = w[2 * k] * dIm - w[2 * k + 1] * dRe;
    }
}
} // namespace

int SteppedFourierTransform::stepsFor(int size, int largest)
{
    // With 8 leaves (levels 3) there are 8 leaf transforms plus 3 levels of 8 join shares: (3 + 1)
    // << 3 = 32 steps.
    const int levels = MathEx::log2(size / largest);
    return (levels + 1) << levels;
}

void SteppedFourierTransform::prepare(int size_, int largest)
{
    size = size_;
    levels = MathEx::log2(size / largest);
    leaves = 1 << levels;
    leafSize = size >> levels;
    twiddles.assign(static_cast<std::size_t>(levels), {});
    for (int level = 0; level < levels; ++level)
    {
        const int nodeSize = size >> level;
        std::vector<std::complex<float>>& w = twiddles[static_cast<std::size_t>(level)];
        // Level l needs e^(-2 pi i k / N) for k = 0 ... N / 2 with N = size >> l, because its
        // joins reach bin N / 2.
        for (int k = 0; k <= nodeSize / 2; ++k)
        {
            const double angle = -2.0 * M_PI * k / nodeSize;
            w.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
        }
    }
    nodes.clear();
    // nodes[l] holds the 2^l spectra of level l, each (size >> l) / 2 + 1 bins. nodes[0] stays
    // empty, because level 0 reads from or writes to the caller's spectrum.
    nodes.resize(static_cast<std::size_t>(levels + 1));
    for (int level = 1; level <= levels; ++level)
    {
        // Written through, so that no step faults fresh pages in.
        ComplexSignal32& spectra = nodes[static_cast<std::size_t>(level)];
        spectra = ComplexSignal32(1 << level, (size >> level) / 2 + 1);
        for (int slot = 0; slot < spectra.getNumChannels(); ++slot)
            std::fill_n(spectra.getWriteChannelPtr(slot), spectra.getNumSamples(), std::complex<float> {});
    }
    leafSamples = Signal32(leaves, leafSize, 0.0f);
    leafMask.assign(static_cast<std::size_t>(leaves), false);
    // One leafSize real transform serves every leaf. selectLeaf marks the current leaf in the mask
    // passed with each call.
    transform.allocate(leafSize);
}

void SteppedFourierTransform::forwardStep(int step, const float* input, std::complex<float>* spectrum)
{
    if (step < leaves)
    {
        // Leaf r holds every R-th sample from r on.
        float* samples = leafSamples.getWriteChannelPtr(step);
        // With 4 leaves, leaf 1 takes input samples 1, 5, 9 and so on.
        for (int m = 0; m < leafSize; ++m)
            samples[m] = input[m * leaves + step];
        selectLeaf(step);
        transform.forwardReal(leafSamples, nodes[static_cast<std::size_t>(levels)], &leafMask);
        return;
    }
    const int joined = step - leaves;
    // Joins run deepest level first. With 4 leaves and 2 levels, steps 4-7 are level 1 and steps
    // 8-11 are level 0. Level 1 has 2 nodes, so each node is cut into 2 shares.
    const int level = levels - 1 - joined / leaves;
    join(level, shareOf(level, joined % leaves, (size >> level) / 2 + 1), spectrum);
}

void SteppedFourierTransform::inverseStep(int step, const std::complex<float>* spectrum, float* output)
{
    const int splits = levels * leaves;
    if (step < splits)
    {
        const int level = step / leaves;
        // Each split computes only the child's stored bins, (size >> level) / 4 + 1 of them, and
        // all splits precede any leaf transform.
        split(level, shareOf(level, step % leaves, (size >> level) / 4 + 1), spectrum);
        return;
    }
    const int leaf = step - splits;
    selectLeaf(leaf);
    transform.inverseReal(nodes[static_cast<std::size_t>(levels)], leafSamples, &leafMask);
    const float* samples = leafSamples.getReadChannelPtr(leaf);
    // The scatter undoes forwardStep's gather, so leaf r fills output positions r, r + leaves, and
    // so on.
    for (int m = 0; m < leafSize; ++m)
        output[m * leaves + leaf] = samples[m];
}

SteppedFourierTransform::Share SteppedFourierTransform::shareOf(int level, int step, int bins) const
{
    const int sharesPerNode = leaves >> level;
    // For example, 10 bins over 4 shares gives perShare 3 and ranges [0,3), [3,6), [6,9), [9,10).
    // A share whose first reaches bins gets an empty range.
    const int perShare = (bins + sharesPerNode - 1) / sharesPerNode;
    const int first = std::min(step % sharesPerNode * perShare, bins);
    return { step / sharesPerNode, first, std::min(first + perShare, bins) };
}

void SteppedFourierTransform::join(int level, Share share, std::complex<float>* whole)
{
    const ComplexSignal32& below = nodes[static_cast<std::size_t>(level + 1)];
    // Node s at level l covers the samples congruent to s mod 2^l. Child s is its even half and
    // child s + 2^l its odd half, which matches the leaves' gather.
    joinHalves(asFloats(below.getReadChannelPtr(share.slot)),
               asFloats(below.getReadChannelPtr(share.slot + (1 << level))),
               asFloats(twiddles[static_cast<std::size_t>(level)].data()),
               asFloats(level == 0 ? whole : nodes[static_cast<std::size_t>(level)].getWriteChannelPtr(share.slot)),
               (size >> level) / 2, share.first, share.end);
}

void SteppedFourierTransform::split(int level, Share share, const std::complex<float>* whole)
{
    ComplexSignal32& below = nodes[static_cast<std::size_t>(level + 1)];
    splitHalves(
        asFloats(level == 0 ? whole : nodes[static_cast<std::size_t>(level)].getReadChannelPtr(share.slot)),
        asFloats(twiddles[static_cast<std::size_t>(level)].data()), asFloats(below.getWriteChannelPtr(share.slot)),
        asFloats(below.getWriteChannelPtr(share.slot + (1 << level))), (size >> level) / 2, share.first, share.end);
}

void SteppedFourierTransform::selectLeaf(int leaf)
{
    // Every flag is cleared before one is set, so only the chosen leaf is marked.
    std::fill(leafMask.begin(), leafMask.end(), false);
    leafMask[static_cast<std::size_t>(leaf)] = true;
}
} // namespace velt::audio
