#pragma once
// Flips the picture and folds it at a centre, so that the side below the
// centre is shown on both sides. Live device "mirror", version 2. Main thread.
#include "plugins/SinglePassEffect.h"

class Mirror : public SinglePassEffect {
public:
    Mirror();

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader) override;
};
