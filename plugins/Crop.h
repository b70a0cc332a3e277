#pragma once
// Keeps a free four-cornered region of the picture. Corners are texture
// coordinates (sent in percent, 0-100 is the frame, y from the top). Without
// "fill" the region is cut out: a mask of the quadrilateral (odd winding, so a
// bow-tie keeps its two lobes) drawn at twice the picture's size for smoother
// edges multiplies the picture, transparent outside. With "fill" the region
// is stretched over the whole frame. The mask is redrawn only when a corner
// or the picture's size changes. Live device "crop", version 1. Main thread.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Crop : public Effect {
public:
    Crop();

protected:
    // A corner that moved redraws the mask in the next frame.
    void parameterReceived(size_t entry, bool changed) override;
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    void rebuildMask();

    kestrava::lumaweave::ShaderProcessor maskPass;
    kestrava::lumaweave::ShaderProcessor fillPass;
    kestrava::lumaweave::PolygonProcessor polygon;
    std::shared_ptr<kestrava::lumaweave::Fbo> mask;
    bool dirty = false;
};
