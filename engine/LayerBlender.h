#pragma once
// Blends a finished picture (a layer) into a target the way the compositor
// mixes a track into its output: mode 0 adds, 1-27 are the blend-mode passes
// (renderer/BlendModeShaders.h), any other mode copies the layer over the
// target. A mode pass reads the target and the layer and writes a scratch
// target of the target's size and precision, which is then copied back.
// Owns its passes and scratch targets; they are made at setup and on a new
// size or precision, so a frame of unchanged size makes nothing. Main thread,
// with the OpenGL context current.
#include "renderer/Processors.h"

#include <memory>
#include <unordered_map>

class LayerBlender {
public:
    // Builds the 27 blend-mode passes and the additive blender; shader errors
    // propagate (std::runtime_error).
    void setup();
    // Into `target` with opacity `amount` (ignored by the copy). `layer` may
    // be the target itself. Only after setup().
    void blend(std::shared_ptr<kestrava::lumaweave::Fbo> layer,
               const std::shared_ptr<kestrava::lumaweave::Fbo>& target, int mode, float amount);

private:
    std::shared_ptr<kestrava::lumaweave::Fbo> blendScratch;
    // A layer blended into its own target goes through this copy first.
    std::shared_ptr<kestrava::lumaweave::Fbo> layerCopy;
    std::unordered_map<int, std::unique_ptr<kestrava::lumaweave::ShaderProcessor>> blendShaders;
    std::unique_ptr<kestrava::lumaweave::BlendProcessor> additiveBlender;
};
