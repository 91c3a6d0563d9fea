// Hosts hand a plug-in buffers wherever their heap put them: one DAW's
// export mixes into arrays that start on any 16-byte boundary, and SIMD code
// that steps by whole vectors from such a start can run past the end. A run
// of the LV2 build writes inside the buffers it was given and nowhere else:
// at every placement, in place or apart, for blocks of any length up to the
// one announced, with a sequence buffer smaller than the atoms it could send.

#include "GuardedChannels.h"
#include "Lv2Host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
TEST_F(Lv2Host, RunWritesOnlyInsideThePortBuffers)
{
    std::vector<std::uint32_t> audioInputs, audioOutputs, controlPorts;
    std::uint32_t atomInput = 0, atomOutput = 0;
    forEachPort([&](std::uint32_t index, PortKind kind) {
        switch (kind)
        {
        case PortKind::audioInput: audioInputs.push_back(index); break;
        case PortKind::audioOutput: audioOutputs.push_back(index); break;
        case PortKind::atomInput: atomInput = index; break;
        case PortKind::atomOutput: atomOutput = index; break;
        case PortKind::control: controlPorts.push_back(index); break;
        }
    });
    ASSERT_EQ(audioInputs.size(), 2u);
    ASSERT_EQ(audioOutputs.size(), 2u);

    // Each control value sits between two guards.
    const float guard = -12345.0f;
    std::vector<float> controls(2 * controlPorts.size() + 1, guard);
    for (std::size_t k = 0; k < controlPorts.size(); ++k)
    {
        controls[2 * k + 1] = initialValue(controlPorts[k]);
        lilv_instance_connect_port(instance, controlPorts[k], &controls[2 * k + 1]);
    }

    // The output sequence may take 96 bytes: the parameter values the
    // plug-in sends after activation take 160.
    constexpr std::uint32_t sequenceCapacity = 96;
    constexpr std::uint8_t sequenceGuard = 0xa5;
    SequenceBuffer input {}, output {};
    lilv_instance_connect_port(instance, atomInput, input.bytes);
    lilv_instance_connect_port(instance, atomOutput, output.bytes);
    lilv_instance_activate(instance);

    const int lengths[] = { 1, 3, 13, 64, 255, blockLength };
    std::uint32_t seed = 1;
    for (const bool inPlace : { false, true })
        for (int placement = 0; placement < 16; ++placement)
            for (const int length : lengths)
            {
                const std::string where = std::string(inPlace ? "in place" : "apart") + ", " +
                                          std::to_string(placement) + " samples past a line, " +
                                          std::to_string(length) + " samples";
                GuardedChannels inputs({ placement, (placement + 5) % 16 }, length);
                GuardedChannels outputs({ (placement + 9) % 16, (placement + 12) % 16 }, length);
                inputs.fill(++seed);
                const std::vector<float> given[] = { { inputs.channel(0), inputs.channel(0) + length },
                                                     { inputs.channel(1), inputs.channel(1) + length } };
                GuardedChannels& written = inPlace ? inputs : outputs;
                for (std::size_t c = 0; c < 2; ++c)
                {
                    lilv_instance_connect_port(instance, audioInputs[c], inputs.channel(c));
                    lilv_instance_connect_port(instance, audioOutputs[c], written.channel(c));
                }
                prepareSequences(input, output, sequenceCapacity);
                std::fill(output.bytes + sequenceCapacity, std::end(output.bytes), sequenceGuard);

                lilv_instance_run(instance, static_cast<std::uint32_t>(length));

                ASSERT_EQ(inputs.damagedGuards(), 0) << where;
                ASSERT_EQ(outputs.damagedGuards(), 0) << where;
                for (std::size_t k = 0; k < controls.size(); k += 2)
                    ASSERT_EQ(controls[k], guard) << "beside control port " << k / 2 << ", " << where;
                ASSERT_LE(output.sequence()->atom.size + sizeof(LV2_Atom), sequenceCapacity) << where;
                ASSERT_TRUE(std::all_of(output.bytes + sequenceCapacity, std::end(output.bytes),
                                        [](std::uint8_t byte) { return byte == sequenceGuard; }))
                    << "past the output sequence's capacity, " << where;
                for (std::size_t c = 0; c < 2 && !inPlace; ++c)
                    ASSERT_EQ(std::memcmp(given[c].data(), inputs.channel(c), given[c].size() * sizeof(float)), 0)
                        << "input port " << c << " was written, " << where;
                for (std::size_t c = 0; c < 2; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE(std::isfinite(written.channel(c)[i])) << where;
            }
    lilv_instance_deactivate(instance);
}
} // namespace
