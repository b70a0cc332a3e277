#pragma once
// The GLSL 1.50 sources built into the program, by name. Shaders are made from
// a pair of names (Renderer::CreateShader); every compile expands includes from
// the include map, which holds every entry, so any entry can be included by
// name. The table is filled during static initialisation and never changes;
// any thread may read it.
#include <map>
#include <string>
#include <vector>

namespace kestrava::lumaweave {

struct BuiltinShaderEntry {
    const char* name;
    const char* source;
};

class BuiltinShaders {
public:
    // The source of the entry with exactly that name (case and extension
    // included); "" when there is none.
    static std::string getSource(const std::string& name);
    // The entry's index in the full table order (0-74), the same whichever
    // other entries are built in; -1 when absent.
    static int indexOf(const std::string& name);
    // Every entry, name to source (a copy).
    static std::map<std::string, std::string> getIncludeMap();
    // The entries built in, in table order.
    static const std::vector<BuiltinShaderEntry>& entries();
};

} // namespace kestrava::lumaweave
