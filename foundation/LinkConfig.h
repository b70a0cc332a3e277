#pragma once
// The live link's fixed configuration, built by the engine and handed to the
// Connection at construction. Tests choose their own ports through it.
#include <cstdint>
#include <string>

namespace kestrava::foundation {

struct LinkConfig {
    int32_t receivePortBase = 30001; // ten ports from here are tried
    int32_t surfacePort = 34000;
    int32_t devicePortA = 35000;
    int32_t devicePortB = 35001;
    std::string appVersion = "2.2.3";
    std::string addressRoot = "/kestrava";

    static constexpr int receivePortCount = 10;
};

} // namespace kestrava::foundation
