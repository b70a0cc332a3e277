#pragma once
// Keys between two pictures with a matte: the track's own picture. Each
// output pixel mixes a background and a fill by how far the matte pixel is
// from a luminance threshold (luma key) or from a key colour (colour key, by
// RGB distance, hue or chroma): near the key colour, or darker than the
// threshold, shows the background. Background and fill are other tracks'
// pictures ("sidechains" index 0 and 1); without a background the keyed-out
// area is transparent, without a fill the track's own picture fills. Live
// device "keyer", version 2. Main thread.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Keyer : public Effect {
public:
    Keyer();

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor lumaKey;
    kestrava::lumaweave::ShaderProcessor rgbKey;
    kestrava::lumaweave::ShaderProcessor hueKey;
    kestrava::lumaweave::ShaderProcessor chromaKey;
};
