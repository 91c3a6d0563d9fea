/*
 * Implements the real transform declared in FourierTransform.h on IPP: allocate sizes, allocates
 * and initialises a plan, release frees it, and each transform replans first when there is no plan
 * or its length differs from the planned one.
 */
#include "FourierTransform.h"

#include "MathEx.h"

#include <algorithm>

namespace velt::audio
{
using kit::asFloats;

FourierTransform::~FourierTransform()
{
    release();
}

void FourierTransform::release()
{
    ippsFree(specBuffer);
    ippsFree(workBuffer);
    ippsFree(initBuffer);
    realSpec = nullptr;
    // With realSpec null, the next transform calls allocate again.
    specBuffer = workBuffer = initBuffer = nullptr;
    fftSize = fftOrder = 0;
}

void FourierTransform::allocate(int size)
{
    release();
    fftSize = size;
    // The order is log2 of the size, so 1024 samples give order 10.
    fftOrder = MathEx::log2(size);
    int specSize = 0, initSize = 0, workSize = 0;
    ippsFFTGetSize_R_32f(fftOrder, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, &specSize, &initSize, &workSize);
    specBuffer = static_cast<Ipp8u*>(ippMalloc(specSize));
    workBuffer = static_cast<Ipp8u*>(ippMalloc(workSize));
    initBuffer = static_cast<Ipp8u*>(ippMalloc(initSize));
    // Written through now, so that its pages are in place before a
    // transform runs where faulting them in would hold up the audio.
    std::fill_n(workBuffer, workSize, Ipp8u { 0 });
    // realSpec is set to point inside specBuffer, so it stays valid only until release frees that
    // buffer.
    ippsFFTInit_R_32f(&realSpec, fftOrder, IPP_FFT_NODIV_BY_ANY, ippAlgHintFast, specBuffer, initBuffer);
}

void FourierTransform::forwardReal(const Signal32& input, ComplexSignal32& spectrum, const std::vector<bool>* channels)
{
    // A call of another length frees the plan and builds a new one.
    if (realSpec == nullptr || input.getNumSamples() != fftSize)
        allocate(input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
        if (channels == nullptr || (*channels)[static_cast<std::size_t>(c)])
            ippsFFTFwd_RToCCS_32f(input.getReadChannelPtr(c), asFloats(spectrum.getWriteChannelPtr(c)), realSpec,
                                  workBuffer);
}

void FourierTransform::inverseReal(const ComplexSignal32& spectrum, Signal32& output, const std::vector<bool>* channels)
{
    const int numBins = spectrum.getNumSamples();
    // m bins stand for 2m - 2 samples: 513 bins match a 1024-point plan, whose fftSize / 2 + 1 is
    // 513.
    if (realSpec == nullptr || numBins != fftSize / 2 + 1)
        allocate(2 * numBins - 2);
    for (int c = 0; c < spectrum.getNumChannels(); ++c)
        if (channels == nullptr || (*channels)[static_cast<std::size_t>(c)])
            ippsFFTInv_CCSToR_32f(asFloats(spectrum.getReadChannelPtr(c)), output.getWriteChannelPtr(c), realSpec,
                                  workBuffer);
}

Signal32 FourierTransform::inverseReal(const ComplexSignal32& spectrum)
{
    // The output is sized from the spectrum: 65 bins give 128 samples.
    Signal32 output(spectrum.getNumChannels(), 2 * spectrum.getNumSamples() - 2);
    inverseReal(spectrum, output);
    return output;
}
} // namespace velt::audio
