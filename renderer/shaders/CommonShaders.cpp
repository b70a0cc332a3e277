// The drawing processors' shaders, the full-screen pass vertex shader and the
// colour-space include. Each version directive stands on the source's line 1.
#include "renderer/shaders/ShaderGroups.h"

namespace kestrava::lumaweave::shaders {

namespace {

// Offset and scale choose the part of the texture that is drawn: offset 0.25 with scale 0.5 maps 0
// to 1 onto 0.25 to 0.75, and offset 1 with scale -1 flips the axis.
const char* const blendVert = R"glsl(#version 150
uniform mat4 modelViewProjection;
uniform vec2 texCoordOffset;
uniform vec2 texCoordScale;
in vec4 position;
in vec2 texCoord;
out highp vec2 texCoord0;

void main()
{
    texCoord0 = texCoordOffset + texCoordScale * texCoord;
    gl_Position = modelViewProjection * position;
}
)glsl";

// Applies no matrix, so the caller has to supply positions in clip space, where x and y from -1 to
// 1 fill the viewport at w = 1.
const char* const polygonVert = R"glsl(#version 150
in vec4 position;

void main()
{
    gl_Position = position;
}
)glsl";

// Fragment shaders paired with this one read texCoord0 by name; renaming the output would stop
// them from linking. The coordinates pass through unscaled, so the geometry must carry 0 to 1 to
// cover the whole picture.
const char* const passVert = R"glsl(#version 150
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
in vec2 ciTexCoord0;
out highp vec2 texCoord0;

void main()
{
    texCoord0 = ciTexCoord0;
    gl_Position = ciModelViewProjection * ciPosition;
}
)glsl";

// Opacity scales alpha as well as colour: opaque red at 0.5 comes out as (0.5, 0, 0, 0.5), a
// premultiplied colour. A blend function that multiplied by source alpha again would apply the
// opacity twice.
const char* const blendFrag = R"glsl(#version 150
uniform sampler2D tex0;
uniform float opacity;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(tex0, texCoord0) * opacity;
}
)glsl";

// Rectangle textures are addressed in texels.
const char* const blendRectFrag = R"glsl(#version 150
uniform sampler2DRect tex0;
uniform float opacity;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(tex0, texCoord0) * opacity;
}
)glsl";

// Takes no texCoord0, because polygonVert writes none and an input without a matching output would
// not link. The colour goes out as given, with no multiplication by its alpha.
const char* const polygonFrag = R"glsl(#version 150
uniform vec4 color;
out vec4 outColor;

void main()
{
    outColor = color;
}
)glsl";

// Included only; carries no version directive of its own.
const char* const hslGlsl = R"glsl(// Hue, saturation and lightness conversions over the 0-1 range.

vec3 RGBToHSL(vec3 color)
{
    vec3 hsl = vec3(0.0);
    float fmin = min(min(color.r, color.g), color.b);
    float fmax = max(max(color.r, color.g), color.b);
    float delta = fmax - fmin;
    hsl.z = (fmax + fmin) / 2.0;
    if (delta == 0.0)
    {
        hsl.x = 0.0;
        hsl.y = 0.0;
    }
    else
    {
        if (hsl.z < 0.5)
            hsl.y = delta / (fmax + fmin);
        else
            hsl.y = delta / (2.0 - fmax - fmin);

        float deltaR = (((fmax - color.r) / 6.0) + (delta / 2.0)) / delta;
        float deltaG = (((fmax - color.g) / 6.0) + (delta / 2.0)) / delta;
        float deltaB = (((fmax - color.b) / 6.0) + (delta / 2.0)) / delta;
        if (color.r == fmax)
            hsl.x = deltaB - deltaG;
        else if (color.g == fmax)
            hsl.x = (1.0 / 3.0) + deltaR - deltaB;
        else
            hsl.x = (2.0 / 3.0) + deltaG - deltaR;

        if (hsl.x < 0.0)
            hsl.x += 1.0;
        else if (hsl.x > 1.0)
            hsl.x -= 1.0;
    }

    return hsl;
}

float HueToRGB(float f1, float f2, float hue)
{
    if (hue < 0.0)
        hue += 1.0;
    else if (hue > 1.0)
        hue -= 1.0;

    float res;
    if ((6.0 * hue) < 1.0)
        res = f1 + (f2 - f1) * 6.0 * hue;
    else if ((2.0 * hue) < 1.0)
        res = f2;
    else if ((3.0 * hue) < 2.0)
        res = f1 + (f2 - f1) * ((2.0 / 3.0) - hue) * 6.0;
    else
        res = f1;
    return res;
}

vec3 HSLToRGB(vec3 hsl)
{
    vec3 rgb;

    if (hsl.y == 0.0)
    {
        rgb = vec3(hsl.z);
    }
    else
    {
        float f2;

        if (hsl.z < 0.5)
            f2 = hsl.z * (1.0 + hsl.y);
        else
            f2 = (hsl.z + hsl.y) - (hsl.y * hsl.z);

        float f1 = 2.0 * hsl.z - f2;

        rgb.r = HueToRGB(f1, f2, hsl.x + (1.0 / 3.0));
        rgb.g = HueToRGB(f1, f2, hsl.x);
        rgb.b = HueToRGB(f1, f2, hsl.x - (1.0 / 3.0));
    }

    return rgb;
}
)glsl";

} // namespace

// Lists vertex shaders, fragment shaders and the include side by side, told apart by the suffix of
// the name. "hsl.glsl" has to keep its name, as the blend modes that work in hue, saturation and
// lightness include it by that name.
const std::vector<BuiltinShaderEntry>& commonEntries()
{
    // Filled on the first call and constant afterwards, so references to the table and the
    // pointers in it stay valid until the program's statics are destroyed.
    static const std::vector<BuiltinShaderEntry> entries = {
        {"OpenGLBlendProcessorImpl.vert", blendVert},
        {"OpenGLPolygonProcessorImpl.vert", polygonVert},
        {"pass.vert", passVert},
        {"OpenGLBlendProcessorImpl.frag", blendFrag},
        {"OpenGLBlendProcessorImplRect.frag", blendRectFrag},
        {"OpenGLPolygonProcessorImpl.frag", polygonFrag},
        {"hsl.glsl", hslGlsl},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
