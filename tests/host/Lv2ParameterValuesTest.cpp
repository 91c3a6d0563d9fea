// The LV2 build loaded through lilv, as jalv and other lilv hosts load it: a
// host that knows only the manifest shows its defaults until the plug-in
// tells it otherwise, so after the first block it must have been told the
// values that are playing. A state it hands back is taken whole or not at
// all.

#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{
TEST_F(Lv2Host, ParameterValuesInForceReachTheHost)
{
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

    PortBuffers ports;
    connectPorts(instance, ports, static_cast<std::size_t>(blockLength));
    lilv_instance_activate(instance);
    lilv_instance_run(instance, static_cast<std::uint32_t>(blockLength));

    // What the host hears about: patch:Set messages on the output sequence.
    std::map<std::string, float> told;
    const LV2_URID set = urids(LV2_PATCH__Set), property = urids(LV2_PATCH__property), value = urids(LV2_PATCH__value),
                   floatType = urids(LV2_ATOM__Float);
    LV2_ATOM_SEQUENCE_FOREACH(ports.output.sequence(), event)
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

    // "Default hall" is in force: 2.4 s of 8 s, and a wet level of -12 dB.
    const float inForce[] = { 2.4f / 8.0f, std::pow(10.0f, -12.0f / 20.0f) };
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_EQ(told.count(parameterUris[k]), 1u) << parameterUris[k] << " was never sent to the host";
        EXPECT_NEAR(told[parameterUris[k]], inForce[k], 1e-5f) << parameterUris[k];
    }
}

// JUCE's LV2 state string: the byte count, a dot, then the bytes six bits
// to a character, lowest bits first.
const std::string base64Digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::string encodeState(const std::vector<std::uint8_t>& bytes)
{
    std::string text = std::to_string(bytes.size()) + ".";
    for (std::size_t bit = 0; bit < bytes.size() * 8; bit += 6)
    {
        int digit = 0;
        for (std::size_t k = bit; k < bit + 6 && k < bytes.size() * 8; ++k)
            digit |= (bytes[k / 8] >> (k % 8) & 1) << (k - bit);
        text += base64Digits[static_cast<std::size_t>(digit)];
    }
    return text;
}

std::vector<std::uint8_t> decodeState(const std::string& text)
{
    const auto dot = text.find('.');
    std::vector<std::uint8_t> bytes(std::stoul(text.substr(0, dot)), 0);
    for (std::size_t k = 0; k < bytes.size() * 8; ++k)
        if (static_cast<int>(base64Digits.find(text[dot + 1 + k / 6])) >> (k % 6) & 1)
            bytes[k / 8] = static_cast<std::uint8_t>(bytes[k / 8] | 1 << (k % 8));
    return bytes;
}

// The host's side of the state interface: one string property, as lilv
// stores and hands it back.
struct StateProperty
{
    static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
                                  std::uint32_t, std::uint32_t)
    {
        static_cast<StateProperty*>(handle)->text.assign(static_cast<const char*>(value), size - 1);
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                std::uint32_t* flags)
    {
        auto& property = *static_cast<StateProperty*>(handle);
        if (key != property.key)
            return nullptr;
        *size = property.text.size() + 1;
        *type = property.stringType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return property.text.c_str();
    }
    std::uint32_t key, stringType;
    std::string text;
};

// A program preset of the manifest as the host hands it back: the
// program's index alone.
struct ProgramProperty
{
    static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                std::uint32_t* flags)
    {
        auto& property = *static_cast<ProgramProperty*>(handle);
        if (key != property.key)
            return nullptr;
        *size = sizeof property.index;
        *type = property.intType;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return &property.index;
    }
    std::uint32_t key, intType;
    std::int32_t index;
};

// The plug-in's state interface, driven as lilv drives it, with one string
// property on the host's side.
struct Lv2State : Lv2Host
{
    void SetUp() override
    {
        Lv2Host::SetUp();
        if (instance != nullptr)
            state = static_cast<const LV2_State_Interface*>(
                lilv_instance_get_extension_data(instance, LV2_STATE__interface));
        ASSERT_NE(state, nullptr);
    }
    std::string save()
    {
        property.text.clear();
        EXPECT_EQ(state->save(lilv_instance_get_handle(instance), &StateProperty::store, &property, 0, features),
                  LV2_STATE_SUCCESS);
        return property.text;
    }
    LV2_State_Status restore(const std::string& text)
    {
        property.text = text;
        return state->restore(lilv_instance_get_handle(instance), &StateProperty::retrieve, &property, 0, features);
    }

    LV2_State_Status restoreProgram(std::int32_t index)
    {
        ProgramProperty program { urids((std::string(NORVANE_LV2_URI) + ":Program").c_str()), urids(LV2_ATOM__Int),
                                  index };
        return state->restore(lilv_instance_get_handle(instance), &ProgramProperty::retrieve, &program, 0, features);
    }

    const LV2_State_Interface* state = nullptr;
    StateProperty property { urids((std::string(NORVANE_LV2_URI) + ":StateString").c_str()),
                             urids(LV2_ATOM__String),
                             {} };
};

// A state string that does not hold the bytes it declares would be decoded
// with zeros or stray bits in their place: it is refused, and the settings
// stay as the last whole state left them.
TEST_F(Lv2State, AStateStringThatDoesNotHoldItsBytesChangesNothing)
{
    const auto initial = save();
    // Another reverberation time (the first pair's value), as a whole state.
    auto bytes = decodeState(initial);
    ASSERT_GE(bytes.size(), 24u);
    const float reverbTime = 5.5f;
    std::memcpy(bytes.data() + 20, &reverbTime, sizeof reverbTime);
    const auto other = encodeState(bytes);
    ASSERT_NE(other, initial);
    ASSERT_EQ(restore(other), LV2_STATE_SUCCESS);
    ASSERT_EQ(save(), other) << "a whole state was not taken";

    const auto digits = initial.substr(initial.find('.') + 1);
    const auto declared = initial.substr(0, initial.find('.') + 1);
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "cut after 30 characters", declared + digits.substr(0, 30) },
        { "one character short", initial.substr(0, initial.size() - 1) },
        { "one character more", initial + "A" },
        { "a character outside the digits", initial.substr(0, initial.size() - 1) + "-" },
        { "the count with a leading 0", "0" + initial },
        { "a negative count", "-1." + digits },
        { "no count", "." + digits },
        { "no dot", digits },
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(restore(c.text), LV2_STATE_SUCCESS) << c.name;
        EXPECT_EQ(save(), other) << c.name;
    }
}

// A state string that holds its bytes whole but a chunk that the plug-in
// refuses is reported to the host as not restored, and changes nothing.
TEST_F(Lv2State, AStateThePlugInRefusesIsReportedAsNotRestored)
{
    const auto initial = save();
    const auto bytes = decodeState(initial);
    ASSERT_GE(bytes.size(), 42u) << "a chunk with a preset name";
    auto notUtf8 = bytes;
    notUtf8[notUtf8.size() - 2] = 0xC0; // the name's last character
    auto otherCode = bytes;
    otherCode[4] ^= 0xFF;
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> chunk;
    } cases[] = {
        { "an empty chunk", {} },
        { "a chunk of 15 bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 15) },
        { "a preset name that is not UTF-8", notUtf8 },
        { "another plug-in's code", otherCode },
    };
    for (const auto& c : cases)
    {
        EXPECT_NE(restore(encodeState(c.chunk)), LV2_STATE_SUCCESS) << c.name;
        EXPECT_EQ(save(), initial) << c.name;
    }
    EXPECT_EQ(restore(initial), LV2_STATE_SUCCESS) << "the state as saved";
}

// The manifest's program presets hold an index alone: one the plug-in does
// not have is refused like any other state it cannot take, and changes
// nothing.
TEST_F(Lv2State, AProgramThePlugInDoesNotHaveIsReportedAsNotRestored)
{
    const auto initial = save();
    const auto presetClass = node(LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass.get());
    const auto numPrograms = static_cast<std::int32_t>(lilv_nodes_size(presets));
    lilv_nodes_free(presets);
    ASSERT_GT(numPrograms, 1);

    for (const std::int32_t index : { -1, numPrograms, std::numeric_limits<std::int32_t>::max(),
                                      std::numeric_limits<std::int32_t>::min() })
    {
        EXPECT_NE(restoreProgram(index), LV2_STATE_SUCCESS) << "program " << index;
        EXPECT_EQ(save(), initial) << "program " << index;
    }
    // The last program is not the one in force.
    EXPECT_EQ(restoreProgram(numPrograms - 1), LV2_STATE_SUCCESS);
    EXPECT_NE(save(), initial) << "the last program was not taken";
}
} // namespace
