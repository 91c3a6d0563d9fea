// An offline render through the LV2 build, as a DAW exports a session: the
// host freewheels and runs a number of silent blocks before the first sound
// that depends on its own timing (its pre-roll). The same sound must come
// out the same, to the bit, whatever that number was.

#include "Lv2Host.h"

#include <cstdint>
#include <random>
#include <vector>

namespace
{
TEST_F(Lv2Host, OfflineRenderDoesNotDependOnTheSilenceBeforeIt)
{
    const LilvPort* freeWheelingPort = nullptr;
    {
        UniqueNode literal(lilv_new_string(world.get(), "freeWheeling"), &lilv_node_free);
        freeWheelingPort = lilv_plugin_get_port_by_symbol(plugin, literal.get());
    }
    ASSERT_NE(freeWheelingPort, nullptr);
    const std::uint32_t freeWheelingIndex = lilv_port_get_index(plugin, freeWheelingPort);

    const int soundBlocks = 20, tailBlocks = 100;
    std::vector<std::vector<float>> sound(2, std::vector<float>(soundBlocks * blockLength));
    std::mt19937 random(3);
    std::normal_distribution<float> gauss(0.0f, 0.3f);
    for (auto& channel : sound)
        for (float& sample : channel)
            sample = gauss(random);

    // The output from the first sound on, after `silentBlocks` silent ones.
    const auto render = [&](LilvInstance* rendering, int silentBlocks)
    {
        PortBuffers buffers;
        connectPorts(rendering, buffers, static_cast<std::size_t>(blockLength));
        buffers.controls[freeWheelingIndex] = 1.0f;
        auto& in = buffers.audioInputs;
        auto& out = buffers.audioOutputs;
        lilv_instance_activate(rendering);
        std::vector<std::vector<float>> heard(2);
        for (int block = 0; block < silentBlocks + soundBlocks + tailBlocks; ++block)
        {
            const int soundBlock = block - silentBlocks;
            for (std::size_t c = 0; c < 2; ++c)
                for (int i = 0; i < blockLength; ++i)
                    in[c][static_cast<std::size_t>(i)] =
                        soundBlock >= 0 && soundBlock < soundBlocks
                            ? sound[c][static_cast<std::size_t>(soundBlock * blockLength + i)]
                            : 0.0f;
            prepareSequences(buffers.input, buffers.output);
            lilv_instance_run(rendering, static_cast<std::uint32_t>(blockLength));
            if (soundBlock >= 0)
                for (std::size_t c = 0; c < 2; ++c)
                    heard[c].insert(heard[c].end(), out[c].begin(), out[c].end());
        }
        lilv_instance_deactivate(rendering);
        return heard;
    };

    const auto expected = render(instance, 0);
    for (const int silentBlocks : { 1, 7, 60 })
    {
        LilvInstance* another = lilv_plugin_instantiate(plugin, 48000.0, features);
        ASSERT_NE(another, nullptr);
        const auto heard = render(another, silentBlocks);
        lilv_instance_free(another);
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_EQ(heard[c], expected[c]) << "channel " << c << " after " << silentBlocks << " silent blocks";
    }
}
} // namespace
