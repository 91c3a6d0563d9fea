// Hosts announce the longest block they will run as an LV2 option, typed as
// they see fit: an atom:Int of 4 bytes, an atom:Int as wide as their size_t
// (one audio editor's way), or an atom:Long; some give it without listing
// the bounded-block feature it stands for. Each must get an instance that
// plays. A maximum no buffer can be made for is refused at instantiation:
// never a crash, never a length cut to its low bits.

#include "Lv2Host.h"

#include <plugin/Lv2BlockLength.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Lv2Instantiation : Lv2Host
{
    void SetUp() override { loadPlugin(); }
};

enum class Type
{
    int32,
    intOfSizeT,
    long64
};

TEST_F(Lv2Instantiation, EveryIntegerTypingOfTheMaximumIsReadWholeAndOnlyPlayableMaximaAreTaken)
{
    constexpr std::int64_t longest = Lv2BlockLength::longest;
    const struct
    {
        const char* name;
        Type type;
        std::int64_t maximum;
        bool bounded; // the host lists the bounded-block feature
        bool givesMaximum;
        bool taken;
    } cases[] = {
        { "an Int of 4 bytes", Type::int32, 512, true, true, true },
        { "an Int of 8 bytes", Type::intOfSizeT, 512, true, true, true },
        { "a Long", Type::long64, 512, true, true, true },
        { "an Int of 4 bytes, no bounded-block feature", Type::int32, 512, false, true, true },
        { "an Int of 8 bytes, no bounded-block feature", Type::intOfSizeT, 4096, false, true, true },
        { "the longest maximum", Type::long64, longest, true, true, true },
        { "one past the longest maximum", Type::long64, longest + 1, true, true, false },
        { "2^32 + 512 as a Long", Type::long64, (std::int64_t { 1 } << 32) + 512, true, true, false },
        { "2^32 + 512 as an Int of 8 bytes", Type::intOfSizeT, (std::int64_t { 1 } << 32) + 512, true, true, false },
        { "0", Type::int32, 0, true, true, false },
        { "no maximum", Type::int32, 512, true, false, false },
        { "-1 as an Int of 8 bytes", Type::intOfSizeT, -1, true, true, false },
        { "-1", Type::int32, -1, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Minimum, maximum and nominal length alike, as the host types them.
        const std::int32_t narrow[] = { 1, static_cast<std::int32_t>(c.maximum), 512 };
        const std::int64_t wide[] = { 1, c.maximum, 512 };
        const LV2_URID type = urids(c.type == Type::long64 ? LV2_ATOM__Long : LV2_ATOM__Int);
        const std::uint32_t size = c.type == Type::int32 ? sizeof(std::int32_t) : sizeof(std::int64_t);
        std::vector<LV2_Options_Option> givenOptions;
        const char* keys[] = { LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                               LV2_BUF_SIZE__nominalBlockLength };
        for (int k = 0; k < 3; ++k)
            if (k != 1 || c.givesMaximum)
                givenOptions.push_back({ LV2_OPTIONS_INSTANCE, 0, urids(keys[k]), size, type,
                                         c.type == Type::int32 ? static_cast<const void*>(&narrow[k]) : &wide[k] });
        givenOptions.push_back(options[1]); // the sequence size
        givenOptions.push_back(options[2]);
        const LV2_Feature givenOptionsFeature { LV2_OPTIONS__options, givenOptions.data() };
        const LV2_Feature* givenFeatures[] = { &mapFeature, &givenOptionsFeature, c.bounded ? &boundedFeature : nullptr,
                                               nullptr };

        std::unique_ptr<LilvInstance, decltype(&lilv_instance_free)> made(
            lilv_plugin_instantiate(plugin, 48000.0, givenFeatures), &lilv_instance_free);
        EXPECT_EQ(made != nullptr, c.taken);
        if (!made || !c.taken)
            continue;

        // A burst, then its tail, in blocks no longer than the maximum.
        const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(c.maximum, 512));
        PortBuffers ports;
        connectPorts(made.get(), ports, length);
        lilv_instance_activate(made.get());
        double energy = 0.0;
        for (int block = 0; block < 8; ++block)
        {
            for (auto& channel : ports.audioInputs)
                std::fill(channel.begin(), channel.end(), block == 0 ? 0.5f : 0.0f);
            prepareSequences(ports.input, ports.output);
            lilv_instance_run(made.get(), static_cast<std::uint32_t>(length));
            for (const auto& channel : ports.audioOutputs)
                for (const float sample : channel)
                {
                    ASSERT_TRUE(std::isfinite(sample)) << "block " << block;
                    energy += static_cast<double>(sample) * sample;
                }
        }
        lilv_instance_deactivate(made.get());
        EXPECT_GT(energy, 0.0);
    }
}
} // namespace
