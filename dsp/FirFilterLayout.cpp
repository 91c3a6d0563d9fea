/*
 * Chooses the FFT piece sizes that follow the direct head; they double from kDirectTaps, and with
 * load distribution a half-size piece is added at step `group`, after which each size comes twice.
 */
#include "FirFilterParts.h"

namespace velt::audio::fir
{
int layOut(int length, bool loadDistribution, int group, std::vector<int>& sizes)
{
    sizes.clear();
    int covered = kDirectTaps;
    if (length <= kDirectTaps)
        return covered;

    int size = kDirectTaps;
    bool paired = false;
    for (int i = 0; size + covered <= length; ++i, size *= 2)
    {
        sizes.push_back(size);
        covered += size;
        if (paired && covered < length)
        {
            if (size + covered > length)
                break;
            sizes.push_back(size);
            covered += size;
        }
        else if (loadDistribution && i > 0 && i == group)
        {
            sizes.push_back(size / 2);
            covered += size / 2;
            paired = true;
        }
        if (covered >= length)
            return covered;
    }

    // The last piece is the smallest halving of size still above rest: covered 4D of length 5D
    // with size 4D gives 2D.
    const int rest = length - covered;
    int last = size;
    while (last / 2 > rest)
        last /= 2;
    sizes.push_back(last);
    return length;
}
} // namespace velt::audio::fir
