#pragma once
// For tests of what goes with a context: the names some objects hold in it,
// and a second headless context whose objects take the same names (contexts
// number their objects alike), so that a delete meant for the first context
// but made in this one shows as a missing object.
#include "platform/gl/EglHeadlessContext.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <vector>

namespace testing_support {

struct GlNames {
    std::vector<GLuint> framebuffers, textures;

    // How many of them name an object in the current context.
    size_t existing() const;
    size_t count() const { return framebuffers.size() + textures.size(); }
};

// Current once made: a texture and a framebuffer under every name up to the
// largest of `names` (the last of each left bound), and the state a draw
// relies on set away from its defaults.
class OtherGlContext {
public:
    explicit OtherGlContext(const GlNames& names);

    void makeCurrent() { context.makeCurrent(); }
    // Whether each of `names` names an object here too.
    bool covers(const GlNames& names) const;
    // With this context current: every object and the state as made, and no GL error.
    void expectUntouched() const;

private:
    platform::EglHeadlessContext context; // first: current before the objects are made
    GlNames own;
};

} // namespace testing_support
