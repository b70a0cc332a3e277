#pragma once
// A live picture from outside the program: a camera (DeviceInputResource) or
// another program's video stream (SyphonInputResource). Made and shared by
// InputResourceManager, held by the input plugins by shared pointer. Main
// thread only.
#include "renderer/Renderer.h"

#include <memory>

class InputResource {
public:
    virtual ~InputResource() = default;
    // The newest frame as a texture; empty before the first frame.
    virtual std::shared_ptr<kestrava::lumaweave::Texture> getTexture() = 0;
    // The source went away (unplugged, its stream retired): no frame will come.
    // Whatever was shown last stays until the holder lets go.
    virtual bool hasEnded() const = 0;

protected:
    std::shared_ptr<kestrava::lumaweave::Texture> lastTexture;
};
