#pragma once
// Expands `#include "name"` lines of a GLSL source from an in-memory include
// map (no file access) and writes a `#line` directive after each expansion, so
// the compiler numbers the lines that follow as in the unexpanded source.
// Keeps no state between calls; any thread, though the renderer calls it on the
// main thread.
#include <map>
#include <string>

namespace kestrava::lumaweave {

class GlslPreprocessor {
public:
    using IncludeMap = std::map<std::string, std::string>;

    // The expanded source. Throws std::runtime_error when an include names an
    // entry the map lacks, or when the map's entries include each other in a cycle.
    std::string process(const std::string& source, const IncludeMap& includes) const;

    // The one process-wide instance.
    static const GlslPreprocessor& instance();
};

} // namespace kestrava::lumaweave
