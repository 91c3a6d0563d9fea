/*
 * Turns failed kit calls into exceptions and copies typed arrays as raw bytes through the kit's
 * byte copy, so one routine serves all four element types instantiated below.
 */
#include "VectorOps.h"

#include "kit/KitVector.h"

#include <climits>
#include <complex>
#include <stdexcept>
#include <string>

namespace velt::vo
{
void checkStatus(IppStatus status)
{
    if (status < 0)
        throw std::runtime_error(std::string("IPP exception: ") + ippGetStatusString(status));
}

template <typename T> void copy(const T* source, T* destination, int count)
{
    if (count <= 0)
        return;
    // The kit takes a byte count as an int, so a count whose bytes would pass INT_MAX throws a
    // size error before anything is copied.
    if (count > INT_MAX / static_cast<int>(sizeof(T)))
        checkStatus(ippStsSizeErr);
    checkStatus(ippsCopy_8u(reinterpret_cast<const Ipp8u*>(source), reinterpret_cast<Ipp8u*>(destination),
                            count * static_cast<int>(sizeof(T))));
}

template void copy<float>(const float*, float*, int);
template void copy<double>(const double*, double*, int);
template void copy<std::complex<float>>(const std::complex<float>*, std::complex<float>*, int);
template void copy<std::complex<double>>(const std::complex<double>*, std::complex<double>*, int);
} // namespace velt::vo
