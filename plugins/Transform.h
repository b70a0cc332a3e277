#pragma once
// Scales, moves and turns the picture about an anchor point; what falls
// outside the frame is filled by a mix of two edge modes (none, repeat,
// mirror, clamp). Live device "transform", version 3. Main thread.
#include "plugins/SinglePassEffect.h"

class Transform : public SinglePassEffect {
public:
    Transform();

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
};
