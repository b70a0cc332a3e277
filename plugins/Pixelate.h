#pragma once
// Divides the picture into cells, each showing the pixel at its centre (or a
// bilinear blend of its corners with "interpolate"). Both amounts at 0 or
// below copy the input without a shader pass. Live device "pixelate",
// version 3. Main thread.
#include "plugins/SinglePassEffect.h"

class Pixelate : public SinglePassEffect {
public:
    Pixelate();

protected:
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
    void setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader,
                          const kestrava::foundation::live::TransportState& transport,
                          const ivec2& inputSize) override;
};
