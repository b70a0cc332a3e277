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

    juce::String getTypeName() const override;
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    void rebuildMask();

    kestrava::lumaweave::ShaderProcessor maskPass;
    kestrava::lumaweave::ShaderProcessor fillPass;
    kestrava::lumaweave::PolygonProcessor polygon;
    std::shared_ptr<kestrava::lumaweave::Fbo> mask;

    vec2 upperLeft{0.0f, 0.0f};
    vec2 upperRight{0.0f, 1.0f};
    vec2 lowerLeft{1.0f, 0.0f};
    vec2 lowerRight{1.0f, 1.0f};
    bool fill = false;
    bool dirty = false;
};
