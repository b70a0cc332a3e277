#pragma once
// Two versions of one Live device that move each pixel by an amount read from
// another track's picture (the "displacementMap" input, "sidechains" index 0);
// without that picture the track's own picture is the map. Main thread.
//
// Displacement ("displacement", version 3): one channel of the map moves the
// pixel along "angle" (degrees) by (offset - weight) x amount; outside the
// frame the read follows "wrapmode" (0 transparent, 1 mirrored, 2 repeated,
// 3 the edge pixels, fractions blend, above 3 fading to transparent).
//
// DisplacementV2 ("displacement", version 2): each axis has its own channel,
// amount and offset (amounts and offsets sent in percent); "wrapmode" 1
// repeats the picture where the read leaves the frame.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Displacement : public Effect {
public:
    Displacement();

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
};

class DisplacementV2 : public Effect {
public:
    DisplacementV2();

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor pass;
};
