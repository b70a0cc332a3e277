// The ISF support's built-in entry: what an ISF shader that cannot be used
// shows in its place.
#include "renderer/shaders/ShaderGroups.h"

namespace kestrava::lumaweave::shaders {

namespace {

const char* const isfFallback = R"glsl(#version 150
out vec4 outColor;

void main()
{
    outColor = vec4(1.0, 0.0, 1.0, 1.0);
}
)glsl";

} // namespace

const std::vector<BuiltinShaderEntry>& isfEntries()
{
    static const std::vector<BuiltinShaderEntry> entries = {
        {"isfFallback.frag", isfFallback},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
