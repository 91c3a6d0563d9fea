// The LV2 build beside another plug-in that plans FFTW transforms, in one
// lilv host that unloads a library after its last instance: removing the
// plug-in must leave FFTW working for the other one, whichever came first.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include "Lv2UridMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// The instances are created at this rate, and the same value reaches the plug-ins as the
// sampleRate option, as a float.
constexpr double kSampleRate = 48000.0;
// This value is announced as the minimum, maximum and nominal block length alike, and every run in
// Instance::run processes exactly this many samples, so each audio buffer holds one block and no
// more.
constexpr std::int32_t kBlockLength = 256;

// Sequence buffers are aligned for the atoms written into them.
struct alignas(LV2_Atom_Sequence) SequenceBuffer
{
    // The sequenceSize option announces sizeof(SequenceBuffer), and Instance::run offers all of
    // it, less the atom header, as the output sequence's capacity.
    std::uint8_t bytes[8192];
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(bytes); }
};

// Scans the process's memory map for any line containing the name, so a library that is still
// loaded under that file name is found whatever folder it came from.
bool libraryIsMapped(const char* name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// A lilv host with both bundles and the features both plug-ins require.
class Host
{
public:
    Host()
    {
        // mkdtemp replaces the trailing Xs in place with a unique name and creates the folder, so
        // the pattern has to be a writable string.
        std::string pattern = "/tmp/norvane-lv2-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            configFolder = pattern;
        ::setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1); // no preset of the developer's own
        // Both bundles are loaded into one world so that a single process can host both plug-ins,
        // and lilv takes a bundle's file URI to end in a slash.
        for (const char* folder : { NORVANE_LV2_BUNDLE "/", ZAMVERB_LV2_BUNDLE "/" })
        {
            LilvNode* bundle = lilv_new_file_uri(world.get(), nullptr, folder);
            lilv_world_load_bundle(world.get(), bundle);
            lilv_node_free(bundle);
        }
        const LV2_URID intType = urids(LV2_ATOM__Int);
        // The options point at this object's own blockLength, sequenceSize and sampleRate, and
        // features points at the options, so a Host must outlive every instance made with its
        // features.
        for (const char* key :
             { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__nominalBlockLength })
            options.push_back({ LV2_OPTIONS_INSTANCE, 0, urids(key), sizeof(blockLength), intType, &blockLength });
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__sequenceSize), sizeof(sequenceSize), intType,
                            &sequenceSize });
        // The sample-rate key is mapped from its plain URI and typed as an atom Float, which
        // matches the float member it points at.
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, urids("http://lv2plug.in/ns/ext/parameters#sampleRate"),
                            sizeof(sampleRate), urids(LV2_ATOM__Float), &sampleRate });
        // An all-zero option ends the list, in the same way that the null entry ends features.
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        // This is set only after the last push_back, because any earlier growth of the vector
        // could have moved its data.
        optionsFeature.data = options.data();
    }

    // Removes the temporary configuration folder and everything in it, and any error is swallowed
    // so that the destructor cannot throw.
    ~Host()
    {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(configFolder, ignored);
    }

    // Returns null when no loaded bundle declares the URI.
    const LilvPlugin* plugin(const char* uri)
    {
        LilvNode* node = lilv_new_uri(world.get(), uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), node);
        lilv_node_free(node);
        return found;
    }

    // The caller owns the returned node and must free it with lilv_node_free, as Instance does.
    LilvNode* uri(const char* text) { return lilv_new_uri(world.get(), text); }

    // A single map serves both plug-ins, so each URI gets one number across them.
    Lv2UridMap urids;
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

private:
    std::string configFolder;
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world { lilv_world_new(), &lilv_world_free };
    std::int32_t blockLength = kBlockLength;
    std::int32_t sequenceSize = sizeof(SequenceBuffer);
    float sampleRate = static_cast<float>(kSampleRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
};

// One running instance with every port connected: audio to noise, controls
// at their defaults, events to empty sequences.
class Instance
{
public:
    // When the URI is unknown or instantiation fails, the instance stays null and the object tests
    // false, which callers check before calling run.
    Instance(Host& host, const char* uri)
    {
        const LilvPlugin* plugin = host.plugin(uri);
        if (plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate(plugin, kSampleRate, host.features);
        if (instance == nullptr)
            return;
        LilvNode* audioClass = host.uri(LILV_URI_AUDIO_PORT);
        LilvNode* controlClass = host.uri(LILV_URI_CONTROL_PORT);
        LilvNode* inputClass = host.uri(LILV_URI_INPUT_PORT);
        const std::uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
        // Sized to the port count before any connection and indexed by port index, so each control
        // value keeps its address; growing it later would move values the plug-in reads.
        controls.resize(numPorts);
        for (std::uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool input = lilv_port_is_a(plugin, port, inputClass);
            if (lilv_port_is_a(plugin, port, audioClass))
            {
                // Each audio port gets its own block-sized buffer, and growing the outer vector
                // moves the inner vectors without moving their heap storage, so pointers already
                // connected stay valid.
                audio.emplace_back(static_cast<std::size_t>(kBlockLength), 0.0f);
                (input ? inputs : outputs).push_back(audio.size() - 1);
                lilv_instance_connect_port(instance, index, audio.back().data());
            }
            else if (lilv_port_is_a(plugin, port, controlClass))
            {
                LilvNode* initial = nullptr;
                lilv_port_get_range(plugin, port, &initial, nullptr, nullptr);
                // A control port without a default starts at 0.
                controls[index] = initial != nullptr ? lilv_node_as_float(initial) : 0.0f;
                lilv_node_free(initial);
                lilv_instance_connect_port(instance, index, &controls[index]);
            }
            else
            {
                // Every port that is neither audio nor control is treated as an event port, with
                // inputs sharing eventsIn and outputs sharing eventsOut.
                lilv_instance_connect_port(instance, index, input ? eventsIn.bytes : eventsOut.bytes);
            }
        }
        lilv_node_free(audioClass);
        lilv_node_free(controlClass);
        lilv_node_free(inputClass);
        // This sets up an empty input sequence: the atom's size covers only the sequence body,
        // whose unit and pad are both 0.
        eventsIn.sequence()->atom = { sizeof(LV2_Atom_Sequence_Body), host.urids(LV2_ATOM__Sequence) };
        eventsIn.sequence()->body = { 0, 0 };
        lilv_instance_activate(instance);
    }

    ~Instance()
    {
        // A failed constructor leaves nothing to deactivate or free.
        if (instance == nullptr)
            return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance); // the last instance of a library unloads it
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    explicit operator bool() const { return instance != nullptr; }

    // False when an output is not finite.
    bool run(int blocks)
    {
        // The flag turns false once any output sample of any block is NaN or infinite, and the
        // later blocks still run.
        bool finite = true;
        for (int block = 0; block < blocks; ++block)
        {
            for (const std::size_t k : inputs)
                for (float& sample : audio[k])
                {
                    // A linear congruential step on a 32-bit state that wraps; the top 24 bits
                    // divided by 2^24 lie in [0, 1), and shifting by 0.5 gives [-0.5, 0.5). The
                    // state carries over between calls, so every block gets fresh noise.
                    noise = noise * 1664525u + 1013904223u;
                    sample = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                }
            // Before each run, the output sequence's size is reset to the room the plug-in may
            // fill, which is the whole buffer less the atom header, with type 0.
            eventsOut.sequence()->atom = { sizeof(SequenceBuffer) - static_cast<std::uint32_t>(sizeof(LV2_Atom)), 0 };
            lilv_instance_run(instance, static_cast<std::uint32_t>(kBlockLength));
            for (const std::size_t k : outputs)
                for (const float sample : audio[k])
                    finite = finite && std::isfinite(sample);
        }
        return finite;
    }

private:
    LilvInstance* instance = nullptr;
    // Holds one buffer per audio port in port order, and inputs and outputs hold indices into it.
    std::vector<std::vector<float>> audio;
    std::vector<std::size_t> inputs, outputs;
    std::vector<float> controls;
    SequenceBuffer eventsIn {}, eventsOut {};
    // The noise state starts at 1, so every Instance feeds the same noise sequence.
    std::uint32_t noise = 1;
};

// What a host does with the two plug-ins, in order.
enum class Step
{
    addNorvane,
    // This step also fails when Norvane's library is still mapped afterwards.
    removeNorvane,
    addZamVerb, // each new instance plans its transforms
    // Runs every ZamVerb and then Norvane, if present, for 20 blocks each.
    runAll,
};

// Runs the steps and exits: 0 when all went well, 1 with a message when not.
// A crash in FFTW ends the process with its signal.
[[noreturn]] void play(const std::vector<Step>& steps)
{
    // The Host is made first so that it outlives the instances, and the std::exit at the end does
    // not destroy these locals.
    Host host;
    std::unique_ptr<Instance> norvane;
    std::vector<std::unique_ptr<Instance>> zamVerbs;
    const auto fail = [](const char* what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };
    for (const Step step : steps)
        switch (step)
        {
        case Step::addNorvane:
            // The new instance is made before the old one, if any, is destroyed by the assignment.
            norvane = std::make_unique<Instance>(host, NORVANE_LV2_URI);
            // If Norvane fails to start, or gives non-finite output in its first 20 blocks, the
            // order ends with exit code 1.
            if (!*norvane || !norvane->run(20))
                fail("Norvane did not start");
            break;
        case Step::removeNorvane:
            norvane.reset();
            // Without an unload the order would prove nothing, so it is failed rather than passed.
            if (libraryIsMapped("libNorvane.so"))
                fail("the host kept Norvane's library loaded: nothing to test");
            break;
        case Step::addZamVerb:
            zamVerbs.push_back(std::make_unique<Instance>(host, ZAMVERB_LV2_URI));
            if (!*zamVerbs.back())
                fail("ZamVerb did not start");
            // A new ZamVerb is followed by a run of every instance, so its fresh plans are used
            // beside whatever came before.
            [[fallthrough]];
        case Step::runAll:
            for (auto& zamVerb : zamVerbs)
                if (!zamVerb->run(20))
                    fail("ZamVerb's output is not finite");
            if (norvane != nullptr && !norvane->run(20))
                fail("Norvane's output is not finite");
            break;
        }
    // Frees each ZamVerb explicitly, deactivating it and letting its library go, because std::exit
    // skips local destructors; a crash in this teardown also fails the order.
    zamVerbs.clear();
    std::exit(0);
}

TEST(Lv2SharedFftw, RemovingThePluginLeavesAnotherFftwUserWorking)
{
    // Each order of events starts in a fresh process: what one leaves in
    // FFTW would hide a fault from the next.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using S = Step;
    // Each order is named for the failure message, and the orders use FFTW after an unload both
    // through instances planned before it and through instances planned after it.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        { "ZamVerb loaded after Norvane was removed", { S::addNorvane, S::removeNorvane, S::addZamVerb } },
        { "ZamVerb keeps running while Norvane comes and goes",
          { S::addZamVerb, S::addNorvane, S::runAll, S::removeNorvane, S::runAll } },
        { "ZamVerb plans anew after Norvane was removed",
          { S::addZamVerb, S::addNorvane, S::removeNorvane, S::addZamVerb } },
        { "Norvane loaded again after a removal, beside ZamVerb",
          { S::addNorvane, S::removeNorvane, S::addZamVerb, S::addNorvane, S::removeNorvane, S::addZamVerb } },
    };
    // The threadsafe style re-runs the test binary for each EXPECT_EXIT, so play runs in a child
    // that starts clean. The empty pattern accepts any stderr, and only a normal exit with code 0
    // passes, not a signal or code 1.
    for (const auto& order : orders)
        EXPECT_EXIT(play(order.steps), testing::ExitedWithCode(0), "") << order.name;
}
} // namespace
