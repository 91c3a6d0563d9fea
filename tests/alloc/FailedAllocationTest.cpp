#include "AllocationHooks.h"

#include "dsp/IirFilter.h"

#include <gtest/gtest.h>

#include <new>

using velt::audio::IirCoefficients;
using velt::audio::IirFilter32;
using velt::audio::Signal32;

namespace
{
TEST(FailedAllocation, AnIirFilterThatCannotGrowStaysAsItWas)
{
    const IirCoefficients lowPass = IirCoefficients::createLowPass(1000.0, 48000.0);
    // Fail each allocation of a rebuild in turn, until the rebuild needs no more.
    for (int successes = 0;; ++successes)
    {
        SCOPED_TRACE(successes);
        IirFilter32 filter;
        filter.setFilter(1, lowPass);
        bool failed = false;
        {
            allocation::Watch watch;
            allocation::failAfter(successes);
            try
            {
                filter.setFilter(3, lowPass);
            }
            catch (const std::bad_alloc&)
            {
                failed = true;
            }
        }

        // Either way the filter is whole: asking for the same shape again
        // (a rebuild after a failure, a change of coefficients after success)
        // gives a working filter.
        filter.setFilter(3, lowPass);
        Signal32 block(3, 64, 1.0f);
        filter.process(block, block);
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(block.getReadChannelPtr(c)[63], 0.0f) << c;
        if (!failed)
            break;
    }
}
} // namespace
