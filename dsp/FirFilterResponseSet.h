#pragma once

#include "FirFilterDirectHead.h"
#include "FirFilterPartition.h"

#include <memory>

namespace velt::audio
{
// Everything one list of responses needs: layout, pieces with their spectra,
// FFT heads for the block lengths prepared, the direct head, the input
// spectra of its transform sizes, and, when its pieces reach further back
// than the filter's history, longer storage for that history.
class FirFilter::ResponseSet
{
public:
    ResponseSet(const std::vector<Signal32>& irs_, bool loadDistribution, int group, int longestBlock_)
        : irs(irs_), numIRs(static_cast<int>(irs_.size())), numChannels(irs_.front().getNumChannels()),
          longestBlock(longestBlock_)
    {
        coveredLength = layOut(irs.front().getNumSamples(), loadDistribution, group, partitionSizes);
        int offset = kDirectTaps;
        for (int size : partitionSizes)
        {
            pieces.push_back(std::make_unique<Partition>(irs, offset, size, longestBlock));
            // A frame that moves a queue to the piece's phase starts up to a
            // size earlier.
            reach = std::max(reach, offset + 2 * size);
            offset += size;
        }
        std::vector<bool> inputsInUse(static_cast<std::size_t>(numChannels), false);
        for (const Signal32& ir : irs)
            for (int c = 0; c < std::min(numChannels, ir.getNumChannels()); ++c)
                if (!isSilent(ir.getReadChannelPtr(c), ir.getNumSamples()))
                    inputsInUse[static_cast<std::size_t>(c)] = true;
        spectra.setChannelsInUse(std::move(inputsInUse));
        for (const std::unique_ptr<Partition>& piece : pieces)
        {
            piece->setMaximumGroupSize(maximumGroupSize(piece->getSize()));
            spectra.reserve(numChannels, 2 * piece->getSize(), spectraDepth(piece->getSize()));
        }

        std::vector<Signal32> headIRs;
        for (const Signal32& ir : irs)
        {
            Signal32 head(ir.getNumChannels(), std::min(ir.getNumSamples(), kDirectTaps));
            for (int c = 0; c < ir.getNumChannels(); ++c)
                vo::copy(ir.getReadChannelPtr(c), head.getWriteChannelPtr(c), head.getNumSamples());
            headIRs.push_back(head);
        }
        directHead.setFilter(headIRs, longestBlock);
        history = zeros(numChannels, kDirectTaps);

        for (int size = kDirectTaps; size <= longestBlock; size *= 2)
            head(size);
    }

    // The FFT head for blocks of `size` samples, made now unless prepared,
    // with the spectra its neighbours need when it runs.
    Partition& head(int size)
    {
        for (const std::unique_ptr<Partition>& made : heads)
            if (made->getSize() == size)
                return *made;
        heads.push_back(std::make_unique<Partition>(irs, 0, size, size));
        heads.back()->setMaximumGroupSize(maximumGroupSize(size));
        spectra.reserve(numChannels, 2 * size, spectraDepth(size));
        for (const std::unique_ptr<Partition>& piece : pieces)
            if (piece->getOffset() < size && piece->getOffset() + piece->getSize() > size)
                piece->prepareFirstTap(size, irs);
        return *heads.back();
    }

    // The FFT head and the pieces of one size.
    int maximumGroupSize(int size) const
    {
        return 1 + static_cast<int>(std::count_if(pieces.begin(), pieces.end(),
                                                  [size](const auto& piece) { return piece->getSize() == size; }));
    }

    // The input frames of one size to keep: one, unless pieces of that size
    // (the FFT head's offset 0 included) lie whole frames apart and may form
    // a group; then as many as its furthest follower reaches back, and one
    // more for each piece that may read a frame of its own meanwhile.
    int spectraDepth(int size) const
    {
        std::vector<int> offsets { 0 };
        for (const std::unique_ptr<Partition>& piece : pieces)
            if (piece->getSize() == size)
                offsets.push_back(piece->getOffset());
        int hops = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            for (std::size_t j = i + 1; j < offsets.size(); ++j)
                if ((offsets[j] - offsets[i]) % size == 0)
                    hops = std::max(hops, (offsets[j] - offsets[i]) / size);
        return hops == 0 ? 1 : hops + 1 + static_cast<int>(offsets.size());
    }

    // Room for the history read with blocks up to blockCapacity: the pieces
    // read back to their reach, the FFT head of a block of n samples n
    // samples before the block, however short the responses.
    int ringLengthFor(int blockCapacity) const { return std::max(reach, blockCapacity) + blockCapacity; }

    std::vector<Signal32> irs;
    int numIRs;
    int numChannels;
    int longestBlock;
    std::vector<int> partitionSizes;
    int coveredLength = 0;
    int reach = kDirectTaps;                        // how far back the pieces read input
    std::vector<std::unique_ptr<Partition>> pieces; // in order of offset
    std::vector<std::unique_ptr<Partition>> heads;
    IppFirFilter directHead;
    InputSpectra spectra;
    Signal32 history;   // numChannels x 128: the direct head's history, read from the ring
    Signal32 spareRing; // longer ring storage, when the filter's ring is too short
};
} // namespace velt::audio
