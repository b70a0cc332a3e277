#include "renderer/ContextLifetime.h"

#include "renderer/GlState.h"

#include <exception>

namespace kestrava::lumaweave {

namespace {
// Per thread, as a current context is.
thread_local int abandonDepth = 0;
} // namespace

AbandonGlObjects::AbandonGlObjects() { ++abandonDepth; }

AbandonGlObjects::~AbandonGlObjects() { --abandonDepth; }

bool AbandonGlObjects::active() { return abandonDepth > 0; }

void destroyWithContext(const std::function<bool()>& makeCurrent, const std::function<void()>& destroy)
{
    bool current = false;
    try {
        current = makeCurrent && makeCurrent();
    } catch (const std::exception&) {
        current = false;
    }
    if (current) {
        // Another context may have been current: what was known is not so here.
        GlState::get().forget();
        destroy();
        return;
    }
    AbandonGlObjects abandon;
    destroy();
}

} // namespace kestrava::lumaweave
