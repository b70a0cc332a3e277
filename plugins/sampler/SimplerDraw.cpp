/*
 * Works out how large a texture appears on the output under the stretch mode, then hands that size
 * to the blender call for the chosen blending.
 */
#include "plugins/sampler/SimplerDraw.h"

#include "renderer/Helpers.h"

using kestrava::lumaweave::BlendProcessor;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Texture;

namespace simpler_draw {

void frame(BlendProcessor& blender, const std::shared_ptr<Fbo>& output, const std::shared_ptr<Texture>& texture,
           const ivec2& size, int stretch, Blending blending, bool straight, float opacity)
{
    if (!texture || !output)
        return;
    const FloatRect rect = stretchRect(size, output->getSize(), StretchMode(stretch));
    // Only the rectangle's width and height go on to the blender; its position does not.
    const vec2 drawn{rect.getWidth(), rect.getHeight()};
    // Add is the fallback for other values.
    if (blending == Copy)
        blender.copy(output, texture, drawn, straight, opacity);
    else if (blending == Over)
        blender.over(output, texture, drawn, straight, opacity);
    else
        blender.add(output, texture, drawn, straight, opacity);
}

} // namespace simpler_draw
