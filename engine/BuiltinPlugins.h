#pragma once
// The plugin classes built into the program, each under the Live device name
// and version that selects it (names are case-sensitive; each version of a
// device is its own class), and the work they share before any of them draws
// a frame. The compositor fills its registry from here and knows no plugin
// class itself. Main thread.
#include "foundation/PluginManager.h"

#include <cstdint>
#include <vector>

namespace builtin_plugins {

struct Registration {
    const char* deviceName;
    int32_t version;
    kestrava::foundation::PluginManager::Factory factory;
};

// Every built-in class, in the registry's order.
const std::vector<Registration>& all();
void registerAll(kestrava::foundation::PluginManager& manager);

// The samplers' frame decoding, within its time budget: once per drawn frame,
// before the plugin host feeds any plugin.
void prepareFrame();

} // namespace builtin_plugins
