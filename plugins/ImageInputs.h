#pragma once
// What the effects with a second picture (keyer, mask, displacements) share:
// reading an image input and running a pass over several pictures.
// Main thread, with the OpenGL context current.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace image_inputs {

// The picture bound to an image input when it can stand beside `like` (the
// picture it is combined with): present, not empty and of the same size. A
// tap of another size is treated as no picture, so a stale target of another
// size is never sampled as if it matched.
inline std::shared_ptr<kestrava::lumaweave::Fbo> matchingImage(const ImageMap& images, const std::string& name,
                                                               const std::shared_ptr<kestrava::lumaweave::Fbo>& like)
{
    const auto found = images.find(name);
    if (found == images.end() || !found->second || !like || found->second->getSize() != like->getSize())
        return nullptr;
    return found->second;
}

// One pass with the pictures bound by name (an empty picture samples as
// black). The processor lets go of them afterwards: a sidechain's target is
// the compositor's to drop.
inline void passWith(kestrava::lumaweave::ShaderProcessor& pass, const std::shared_ptr<kestrava::lumaweave::Fbo>& output,
                     std::initializer_list<std::pair<const char*, std::shared_ptr<kestrava::lumaweave::Fbo>>> pictures)
{
    for (const auto& [name, picture] : pictures)
        pass.setTexture(name, picture ? picture->getTexture() : nullptr);
    pass.process(output);
    for (const auto& [name, picture] : pictures)
        pass.setTexture(name, nullptr);
}

} // namespace image_inputs
