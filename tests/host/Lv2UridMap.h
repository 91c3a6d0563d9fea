#pragma once

// The URID map an LV2 host hands its plug-ins: each URI gets the next
// number, from 1 on, and keeps it.

#include <lv2/urid/urid.h>

#include <cstddef>
#include <string>
#include <vector>

struct Lv2UridMap
{
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<Lv2UridMap*>(handle)->uris;
        for (std::size_t k = 0; k < uris.size(); ++k)
            if (uris[k] == uri)
                return static_cast<LV2_URID>(k + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

    std::vector<std::string> uris; // uris[id - 1]
    LV2_URID_Map feature { this, &Lv2UridMap::map };
};
