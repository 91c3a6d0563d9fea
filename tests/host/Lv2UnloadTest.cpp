// The built LV2 library loaded, run and unloaded again and again in one
// process, as an LV2 host that unloads a library after its last instance
// does: what the library keeps in static stores must go with it.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include "Lv2UridMap.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr std::int32_t kBlockLength = 512;

// Port indices in the bundle's dsp.ttl.
enum Port : std::uint32_t
{
    audioIn1,
    audioIn2,
    audioOut1,
    audioOut2,
    atomIn,
    atomOut,
};

// The smallest host the plug-in accepts: a URID map and the options it requires.
struct Host
{
    Lv2UridMap urids;
    std::int32_t blockLength = kBlockLength;
    float sampleRate = static_cast<float>(kSampleRate);
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    Host()
    {
        const LV2_URID intType = urids(LV2_ATOM__Int), floatType = urids(LV2_ATOM__Float);
        for (const char* key :
             { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__nominalBlockLength })
            options.push_back({ LV2_OPTIONS_INSTANCE, 0, urids(key), sizeof(blockLength), intType, &blockLength });
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, urids("http://lv2plug.in/ns/ext/parameters#sampleRate"),
                            sizeof(sampleRate), floatType, &sampleRate });
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        optionsFeature.data = options.data();
    }
};

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool libraryIsMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(path) != std::string::npos)
            return true;
    return false;
}

// Loads the library, runs one instance on two seconds of noise, frees it and
// unloads the library. False when a step fails.
bool loadRunUnload(Host& host, const std::string& bundle)
{
    const std::string library = bundle + "/libNorvane.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    const auto descriptorAt = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
    const LV2_Descriptor* descriptor = descriptorAt != nullptr ? descriptorAt(0) : nullptr;
    LV2_Handle instance = descriptor != nullptr
                              ? descriptor->instantiate(descriptor, kSampleRate, (bundle + "/").c_str(), host.features)
                              : nullptr;
    if (instance == nullptr)
    {
        dlclose(handle);
        return false;
    }

    std::vector<float> in1(kBlockLength), in2(kBlockLength), out1(kBlockLength), out2(kBlockLength);
    // An empty event sequence in; room for the plug-in's events out.
    LV2_Atom_Sequence events { { sizeof(LV2_Atom_Sequence_Body), host.urids(LV2_ATOM__Sequence) }, { 0, 0 } };
    std::vector<std::uint64_t> eventsOut(1024);
    descriptor->connect_port(instance, audioIn1, in1.data());
    descriptor->connect_port(instance, audioIn2, in2.data());
    descriptor->connect_port(instance, audioOut1, out1.data());
    descriptor->connect_port(instance, audioOut2, out2.data());
    descriptor->connect_port(instance, atomIn, &events);
    descriptor->connect_port(instance, atomOut, eventsOut.data());
    descriptor->activate(instance);
    std::uint32_t noise = 1;
    bool finite = true;
    for (int block = 0; block < 2 * static_cast<int>(kSampleRate) / kBlockLength; ++block)
    {
        for (std::int32_t j = 0; j < kBlockLength; ++j)
        {
            noise = noise * 1664525u + 1013904223u;
            in1[static_cast<std::size_t>(j)] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            in2[static_cast<std::size_t>(j)] = -in1[static_cast<std::size_t>(j)];
        }
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut.data());
        sequence->atom.size = static_cast<std::uint32_t>(eventsOut.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
        descriptor->run(instance, kBlockLength);
        finite = finite && std::isfinite(out1[0]) && std::isfinite(out2[0]);
    }
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
    return dlclose(handle) == 0 && finite;
}

TEST(Lv2Unload, LoadingAndUnloadingTheLibraryFortyTimesKeepsTheResidentSizeFlat)
{
    const std::string bundle = NORVANE_LV2_BUNDLE;
    Host host;
    const long before = residentKiB();
    // The first cycles settle what the process keeps whatever the library
    // does (the C library's arenas, the loader's caches).
    for (int cycle = 0; cycle < 4; ++cycle)
        ASSERT_TRUE(loadRunUnload(host, bundle)) << dlerror();
    ASSERT_FALSE(libraryIsMapped(bundle + "/libNorvane.so")) << "the loader keeps the library: nothing to test";
    const long settled = residentKiB();
    for (int cycle = 4; cycle < 40; ++cycle)
        ASSERT_TRUE(loadRunUnload(host, bundle)) << "cycle " << cycle;
    const long grown = residentKiB() - settled;
    std::printf("resident KiB: %ld before, %ld after 4 cycles, %ld after 40\n", before, settled, settled + grown);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer holds freed memory in quarantine: the resident size says nothing here";
#endif
    // Stranded pool stores grew it by about 9 MB a cycle, an unloaded FFTW's
    // lost planner by about 0.3 MB.
    EXPECT_LT(grown, 8 * 1024) << "KiB";
}
} // namespace
