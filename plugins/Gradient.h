#pragma once
// A two-colour gradient over the whole output: radial from the centre
// ("type" 0, reaching the second colour at a distance of one picture width)
// or linear from left to right ("type" 1). Black until the device sends its
// colours. Notes are ignored. Live device "gradient", version 2. Main thread.
#include "plugins/SinglePassGenerator.h"

class Gradient : public SinglePassGenerator {
public:
    Gradient();

protected:
    void setUniforms(kestrava::lumaweave::ShaderProcessor& shader, const ivec2& outputSize) override;
};
