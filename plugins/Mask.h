#pragma once
// Multiplies the picture by another track's brightness: the length of the
// mask pixel's colour times "sidechaingain" (1 - that with "invert" 1), all
// four channels. Without a mask picture the input passes unchanged. Live
// device "mask", version 2. Main thread.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Mask : public Effect {
public:
    Mask();

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
};
