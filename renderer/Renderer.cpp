#include "renderer/Renderer.h"

namespace kestrava::lumaweave {

namespace {
Renderer* currentRenderer = nullptr;
}

Renderer* Renderer::get()
{
    return currentRenderer;
}

Renderer::Renderer()
{
    currentRenderer = this;
}

Renderer::~Renderer()
{
    // A replacement is made before the old one goes, so only clear our own registration.
    if (currentRenderer == this)
        currentRenderer = nullptr;
}

} // namespace kestrava::lumaweave
