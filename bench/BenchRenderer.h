#pragma once
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/OpenGLRenderer.h"

// The benchmark program's GL context and renderer, made at first use and kept
// until exit: Mesa's teardown at exit is not worth racing.
inline kestrava::lumaweave::OpenGLRenderer& renderer()
{
    static auto* context = new platform::EglHeadlessContext();
    static auto* instance = new kestrava::lumaweave::OpenGLRenderer();
    (void)context;
    return *instance;
}
