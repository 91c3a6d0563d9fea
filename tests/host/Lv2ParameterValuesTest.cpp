// The LV2 build loaded through lilv, as jalv and other lilv hosts load it: a
// host that knows only the manifest shows its defaults until the plug-in
// tells it otherwise, so after the first block it must have been told the
// values that are playing.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>

#include "Lv2UridMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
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

TEST(Lv2Host, ParameterValuesInForceReachTheHost)
{
    ConfigFolder config;
    std::unique_ptr<LilvWorld, decltype(&lilv_world_free)> world(lilv_world_new(), &lilv_world_free);
    auto node = [&](const char* uri) { return std::unique_ptr<LilvNode, decltype(&lilv_node_free)>(
                                           lilv_new_uri(world.get(), uri), &lilv_node_free); };
    {
        const std::string folder = std::string(NORVANE_LV2_BUNDLE) + "/";
        auto bundle = std::unique_ptr<LilvNode, decltype(&lilv_node_free)>(
            lilv_new_file_uri(world.get(), nullptr, folder.c_str()), &lilv_node_free);
        lilv_world_load_bundle(world.get(), bundle.get());
    }
    const auto pluginUri = node(NORVANE_LV2_URI);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), pluginUri.get());
    ASSERT_NE(plugin, nullptr);
    const std::uint32_t numPorts = lilv_plugin_get_num_ports(plugin); // reads the plug-in's own file

    // The manifest keeps the plug-in's own defaults; the host is told the rest.
    const std::string parameterUris[] = { std::string(NORVANE_LV2_URI) + ":p0", std::string(NORVANE_LV2_URI) + ":p1" };
    const auto defaultKey = node(LILV_NS_LV2 "default");
    const float manifestDefaults[] = { 0.25f, 0.177828f };
    for (int k = 0; k < 2; ++k)
    {
        const auto parameter = node(parameterUris[k].c_str());
        LilvNode* value = lilv_world_get(world.get(), parameter.get(), defaultKey.get(), nullptr);
        ASSERT_NE(value, nullptr) << parameterUris[k];
        EXPECT_NEAR(lilv_node_as_float(value), manifestDefaults[k], 1e-6f) << parameterUris[k];
        lilv_node_free(value);
    }

    Lv2UridMap urids;
    const std::int32_t blockLength = 256;
    const std::int32_t sequenceSize = sizeof(SequenceBuffer);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t), urids(LV2_ATOM__Int),
          &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t), urids(LV2_ATOM__Int),
          &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, features);
    ASSERT_NE(instance, nullptr);

    const auto audioClass = node(LILV_URI_AUDIO_PORT);
    const auto atomClass = node(LV2_ATOM__AtomPort);
    const auto inputClass = node(LILV_URI_INPUT_PORT);
    std::vector<std::vector<float>> audio;
    std::vector<float> controls(numPorts, 0.0f);
    SequenceBuffer input {}, output {};
    for (std::uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (lilv_port_is_a(plugin, port, audioClass.get()))
        {
            audio.emplace_back(static_cast<std::size_t>(blockLength), 0.0f);
            lilv_instance_connect_port(instance, index, audio.back().data());
        }
        else if (lilv_port_is_a(plugin, port, atomClass.get()))
        {
            lilv_instance_connect_port(instance, index,
                                       lilv_port_is_a(plugin, port, inputClass.get()) ? input.bytes : output.bytes);
        }
        else
        {
            LilvNode* initial = nullptr;
            lilv_port_get_range(plugin, port, &initial, nullptr, nullptr);
            controls[index] = initial != nullptr ? lilv_node_as_float(initial) : 0.0f;
            lilv_node_free(initial);
            lilv_instance_connect_port(instance, index, &controls[index]);
        }
    }

    input.sequence()->atom = { sizeof(LV2_Atom_Sequence_Body), urids(LV2_ATOM__Sequence) };
    input.sequence()->body = { 0, 0 };
    output.sequence()->atom = { sequenceSize - static_cast<std::uint32_t>(sizeof(LV2_Atom)), 0 };
    lilv_instance_activate(instance);
    lilv_instance_run(instance, static_cast<std::uint32_t>(blockLength));

    // What the host hears about: patch:Set messages on the output sequence.
    std::map<std::string, float> told;
    const LV2_URID set = urids(LV2_PATCH__Set), property = urids(LV2_PATCH__property),
                   value = urids(LV2_PATCH__value), floatType = urids(LV2_ATOM__Float);
    LV2_ATOM_SEQUENCE_FOREACH(output.sequence(), event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != set)
            continue;
        const LV2_Atom* key = nullptr;
        const LV2_Atom* number = nullptr;
        lv2_atom_object_get(object, property, &key, value, &number, 0);
        if (key != nullptr && number != nullptr && number->type == floatType)
            told[urids.uris[reinterpret_cast<const LV2_Atom_URID*>(key)->body - 1]] =
                reinterpret_cast<const LV2_Atom_Float*>(number)->body;
    }
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    // "Default hall" is in force: 2.4 s of 8 s, and a wet level of -12 dB.
    const float inForce[] = { 2.4f / 8.0f, std::pow(10.0f, -12.0f / 20.0f) };
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_EQ(told.count(parameterUris[k]), 1u) << parameterUris[k] << " was never sent to the host";
        EXPECT_NEAR(told[parameterUris[k]], inForce[k], 1e-5f) << parameterUris[k];
    }
}
} // namespace
