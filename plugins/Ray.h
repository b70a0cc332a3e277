#pragma once
// Light rays streaming from a point: bright (or, with "hiPass" 0, dark)
// pixels on the way to the light are summed with falling weights and added to
// the picture. Live device "ray", version 1. Main thread; reads the
// application clock every frame for the rays' jitter.
#include "plugins/SinglePassEffect.h"

namespace kestrava::lumaweave {

class Ray : public SinglePassEffect {
public:
    Ray();

protected:
    void setUniforms(ShaderProcessor& shader) override;
};

} // namespace kestrava::lumaweave
