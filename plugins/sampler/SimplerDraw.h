#pragma once
// How the samplers draw a frame: the texture placed by the stretch mode,
// fitted by `size` (the movie's frame size; a frame kept smaller still covers
// the same area), with one of three blendings. Main thread, with the OpenGL
// context current.
#include "renderer/Processors.h"

#include <memory>

namespace simpler_draw {

enum Blending { Add = 0, Over = 1, Copy = 2 };

// Nothing without a texture or an output.
void frame(kestrava::lumaweave::BlendProcessor& blender, const std::shared_ptr<kestrava::lumaweave::Fbo>& output,
           const std::shared_ptr<kestrava::lumaweave::Texture>& texture, const ivec2& size, int stretch,
           Blending blending, bool straight, float opacity);

} // namespace simpler_draw
