#pragma once

// The LV2 build instantiated in a lilv world with the features jalv gives it,
// in a user folder of its own.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include "Lv2UridMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// An empty user folder, so that no preset of the developer's own is read.
struct ConfigFolder
{
    ConfigFolder()
    {
        std::string pattern = "/tmp/norvane-lv2-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
        ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigFolder()
    {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Sequence buffers are aligned for the atoms written into them.
struct alignas(LV2_Atom_Sequence) SequenceBuffer
{
    std::uint8_t bytes[8192];
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(bytes); }
};

using UniqueNode = std::unique_ptr<LilvNode, decltype(&lilv_node_free)>;

// The LV2 build instantiated in a lilv world with the features jalv gives it.
struct Lv2Host : ::testing::Test
{
    void SetUp() override
    {
        loadPlugin();
        if (plugin != nullptr)
            instance = lilv_plugin_instantiate(plugin, 48000.0, features);
        ASSERT_NE(instance, nullptr);
    }
    void loadPlugin()
    {
        {
            const std::string folder = std::string(NORVANE_LV2_BUNDLE) + "/";
            UniqueNode bundle(lilv_new_file_uri(world.get(), nullptr, folder.c_str()), &lilv_node_free);
            lilv_world_load_bundle(world.get(), bundle.get());
        }
        const auto pluginUri = node(NORVANE_LV2_URI);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), pluginUri.get());
        ASSERT_NE(plugin, nullptr);
    }
    void TearDown() override
    {
        if (instance != nullptr)
            lilv_instance_free(instance);
    }
    UniqueNode node(const char* uri) { return UniqueNode(lilv_new_uri(world.get(), uri), &lilv_node_free); }

    enum class PortKind
    {
        audioInput,
        audioOutput,
        atomInput,
        atomOutput,
        control
    };
    // Calls visit(index, kind) for every port of the plug-in, in index order.
    template <class Visit>
    void forEachPort(Visit&& visit)
    {
        const auto audioClass = node(LILV_URI_AUDIO_PORT);
        const auto atomClass = node(LV2_ATOM__AtomPort);
        const auto inputClass = node(LILV_URI_INPUT_PORT);
        const std::uint32_t numPorts = lilv_plugin_get_num_ports(plugin); // reads the plug-in's own file
        for (std::uint32_t index = 0; index < numPorts; ++index)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool input = lilv_port_is_a(plugin, port, inputClass.get());
            if (lilv_port_is_a(plugin, port, audioClass.get()))
                visit(index, input ? PortKind::audioInput : PortKind::audioOutput);
            else if (lilv_port_is_a(plugin, port, atomClass.get()))
                visit(index, input ? PortKind::atomInput : PortKind::atomOutput);
            else
                visit(index, PortKind::control);
        }
    }
    // A control port's default, as a host sets it before the first run.
    float initialValue(std::uint32_t index)
    {
        LilvNode* initial = nullptr;
        lilv_port_get_range(plugin, lilv_plugin_get_port_by_index(plugin, index), &initial, nullptr, nullptr);
        const float value = initial != nullptr ? lilv_node_as_float(initial) : 0.0f;
        lilv_node_free(initial);
        return value;
    }
    // Every port of an instance connected: audio channels of length samples,
    // controls at their defaults, the two sequences prepared for a run.
    struct PortBuffers
    {
        std::vector<std::vector<float>> audioInputs, audioOutputs;
        std::vector<float> controls;
        SequenceBuffer input {}, output {};
    };
    void connectPorts(LilvInstance* to, PortBuffers& buffers, std::size_t length)
    {
        buffers.controls.assign(lilv_plugin_get_num_ports(plugin), 0.0f);
        forEachPort([&](std::uint32_t index, PortKind kind) {
            switch (kind)
            {
            case PortKind::audioInput:
                buffers.audioInputs.emplace_back(length, 0.0f);
                lilv_instance_connect_port(to, index, buffers.audioInputs.back().data());
                break;
            case PortKind::audioOutput:
                buffers.audioOutputs.emplace_back(length, 0.0f);
                lilv_instance_connect_port(to, index, buffers.audioOutputs.back().data());
                break;
            case PortKind::atomInput: lilv_instance_connect_port(to, index, buffers.input.bytes); break;
            case PortKind::atomOutput: lilv_instance_connect_port(to, index, buffers.output.bytes); break;
            case PortKind::control:
                buffers.controls[index] = initialValue(index);
                lilv_instance_connect_port(to, index, &buffers.controls[index]);
                break;
            }
        });
        prepareSequences(buffers.input, buffers.output);
    }
    // An empty input sequence, and an output sequence the plug-in may fill
    // with up to capacity bytes, its header included.
    void prepareSequences(SequenceBuffer& input, SequenceBuffer& output, std::uint32_t capacity = sequenceSize)
    {
        input.sequence()->atom = { sizeof(LV2_Atom_Sequence_Body), urids(LV2_ATOM__Sequence) };
        input.sequence()->body = { 0, 0 };
        output.sequence()->atom = { capacity - static_cast<std::uint32_t>(sizeof(LV2_Atom)), 0 };
    }

    ConfigFolder config;
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world { lilv_world_new(), &lilv_world_free };
    const LilvPlugin* plugin = nullptr;
    Lv2UridMap urids;
    static constexpr std::int32_t blockLength = 256;
    static constexpr std::int32_t sequenceSize = sizeof(SequenceBuffer);
    const LV2_Options_Option options[3] = {
        { LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), urids(LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), urids(LV2_ATOM__Int),
          &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    LilvInstance* instance = nullptr;
};
