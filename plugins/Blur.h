#pragma once
// A separable Gaussian blur with an optional luminance threshold (a glow when
// the unprocessed picture is added back over it). Pairs of passes, horizontal
// then vertical, run between two scratch targets of the effect's own, at a
// third of the picture's width and height unless "hiq" is on; each pair
// doubles the width of the one before. Live device "blur", version 2.
//
// The scratch targets are kept from frame to frame and remade only when the
// working size changes; nothing in them carries over into the next frame's
// picture. Main thread with the OpenGL context current.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Blur : public Effect {
public:
    Blur();

protected:
    // A missing input gives transparent black.
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor gaussian;
    kestrava::lumaweave::BlendProcessor blender;
    std::shared_ptr<kestrava::lumaweave::Fbo> scratchA;
    std::shared_ptr<kestrava::lumaweave::Fbo> scratchB;
};
