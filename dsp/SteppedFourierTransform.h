#pragma once

// The real Fourier transform of FourierTransform (N = 2^k samples, N/2 + 1
// packed bins, unscaled both ways), cut into steps of about equal work, so
// that a caller with time to spare can spread one large transform over
// several blocks. Decimation in time splits the samples into R interleaved
// sequences of at most `largest` samples each, which one step transforms
// whole; the spectra are joined pairwise level by level, each level in R
// steps of an R-th of its bins (the inverse splits them the same way, top
// down, before its R transforms). The results equal those of one transform
// up to rounding.
//
// Run the steps of one transform in order from 0, without another
// transform's steps in between: the object keeps the partial results.

#include "FourierTransform.h"
#include "Signals.h"

#include <complex>
#include <vector>

namespace velt::audio
{
class SteppedFourierTransform
{
public:
    // Plans and allocates for `size` samples (a power of two larger than
    // `largest`, itself a power of two of at least 2).
    void prepare(int size, int largest);

    // Steps of either direction for `size` and `largest`.
    static int stepsFor(int size, int largest);

    int getSize() const { return size; }
    int getNumSteps() const { return (levels + 1) * leaves; }

    // input: size samples, read by the first R steps (the caller keeps
    // them); spectrum: size / 2 + 1 bins, complete after the last step.
    void forwardStep(int step, const float* input, std::complex<float>* spectrum);
    // spectrum: size / 2 + 1 bins, read by the first steps (the caller keeps
    // them); output: size samples, complete after the last step.
    void inverseStep(int step, const std::complex<float>* spectrum, float* output);

private:
    // A step's share of a level: bins first ... end - 1 of node `slot`.
    struct Share
    {
        int slot;
        int first;
        int end;
    };
    Share shareOf(int level, int step, int bins) const;
    // Node `slot` of `level` from its two halves one level down; level 0
    // is the whole spectrum, `whole`.
    void join(int level, Share share, std::complex<float>* whole);
    // The two halves one level down of node `slot` of `level`.
    void split(int level, Share share, const std::complex<float>* whole);
    void selectLeaf(int leaf);

    int size = 0;
    int levels = 0;
    int leaves = 1;
    int leafSize = 0;
    // By level: e^(-2 pi i k / M), k = 0 ... M / 2, for nodes of M = size >> level.
    std::vector<std::vector<std::complex<float>>> twiddles;
    std::vector<ComplexSignal32> nodes; // by level, 1 ... levels; the leaves' spectra last
    Signal32 leafSamples;               // leaves x leafSize
    std::vector<bool> leafMask;         // the one leaf of a transform call
    FourierTransform transform;
};
} // namespace velt::audio
