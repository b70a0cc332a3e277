// Entries that no code loads or includes: the passes of a fluid simulation on
// 2D textures (each opens with a comment line and an empty line, so its version
// directive stands on line 3), a test pattern and a plain copy pass. They are
// kept compilable against "pass.vert".
#include "renderer/shaders/ShaderGroups.h"

namespace kestrava::lumaweave::shaders {

namespace {

// Looks back along the velocity instead of pushing values forward, so a texel gets exactly one
// value. Velocity counts texels per unit of timestep: at velocity (10, 0) and timestep 0.5 the
// value comes from 5 texels to the left. Dissipation scales all four channels, and 1.0 loses
// nothing.
const char* const ftAdvect = R"glsl(// Carries a quantity along the velocity field.

#version 150
uniform sampler2D backbuffer;
uniform sampler2D velocity;
uniform sampler2D obstacles;
uniform float timestep;
uniform float dissipation;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    if (texture(obstacles, texCoord0).x > 0.5) {
        outColor = vec4(0.0);
        return;
    }
    vec2 from = texCoord0 - timestep * texture(velocity, texCoord0).xy * texelSize;
    outColor = dissipation * texture(backbuffer, from);
}
)glsl";

// Averages the texel with its four neighbours and divides by the sum of the weights, so an even
// field keeps its level outside obstacles. With viscosity 1, a centre of 2 and neighbours of 7
// give (2 + 28) / 5 = 6; viscosity 0 leaves the centre as it is. The centre comes from the same
// picture as the neighbours, so feeding the result back in spreads it further.
const char* const ftDiffuse = R"glsl(// One relaxation step of viscous diffusion.

#version 150
uniform sampler2D backbuffer;
uniform sampler2D obstacles;
uniform float viscosity;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec4 c = texture(backbuffer, texCoord0);
    vec4 l = texture(backbuffer, texCoord0 - vec2(texelSize.x, 0.0));
    vec4 r = texture(backbuffer, texCoord0 + vec2(texelSize.x, 0.0));
    vec4 b = texture(backbuffer, texCoord0 - vec2(0.0, texelSize.y));
    vec4 t = texture(backbuffer, texCoord0 + vec2(0.0, texelSize.y));
    float open = 1.0 - step(0.5, texture(obstacles, texCoord0).x);
    outColor = open * (c + viscosity * (l + r + b + t)) / (1.0 + 4.0 * viscosity);
}
)glsl";

// Takes half the difference between opposite neighbours, in texel units, which is positive where
// more flows out than in. An x velocity of -1 on the left and 1 on the right, with no vertical
// change, gives 0.5 * 2 = 1. Results can be negative, so the target must hold signed values.
const char* const ftDivergence = R"glsl(// Divergence of the velocity field.

#version 150
uniform sampler2D velocity;
uniform sampler2D obstacles;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec2 l = texture(velocity, texCoord0 - vec2(texelSize.x, 0.0)).xy;
    vec2 r = texture(velocity, texCoord0 + vec2(texelSize.x, 0.0)).xy;
    vec2 b = texture(velocity, texCoord0 - vec2(0.0, texelSize.y)).xy;
    vec2 t = texture(velocity, texCoord0 + vec2(0.0, texelSize.y)).xy;
    float open = 1.0 - step(0.5, texture(obstacles, texCoord0).x);
    outColor = vec4(open * 0.5 * ((r.x - l.x) + (t.y - b.y)), 0.0, 0.0, 1.0);
}
)glsl";

// Solves for a pressure whose four neighbours, less four times itself, equal the divergence:
// neighbours of 0 and a divergence of 1 give -0.25. One step reaches only adjacent texels, so the
// output has to come back as the pressure, with the same divergence, until it settles. Inside an
// obstacle step() gives 1 and mix() keeps the old pressure.
const char* const ftJacobi = R"glsl(// One Jacobi step of the pressure solve.

#version 150
uniform sampler2D pressure;
uniform sampler2D divergence;
uniform sampler2D obstacles;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float c = texture(pressure, texCoord0).x;
    float l = texture(pressure, texCoord0 - vec2(texelSize.x, 0.0)).x;
    float r = texture(pressure, texCoord0 + vec2(texelSize.x, 0.0)).x;
    float b = texture(pressure, texCoord0 - vec2(0.0, texelSize.y)).x;
    float t = texture(pressure, texCoord0 + vec2(0.0, texelSize.y)).x;
    float d = texture(divergence, texCoord0).x;
    float solved = (l + r + b + t - d) * 0.25;
    outColor = vec4(mix(solved, c, step(0.5, texture(obstacles, texCoord0).x)), 0.0, 0.0, 1.0);
}
)glsl";

// The factor 0.5 matches the one in ftDivergence; changing only one of them would scale the
// correction wrongly. Pressure 1 on the left and 3 on the right takes 1 off the x velocity.
// Obstacle texels end with no velocity.
const char* const ftSubstractGradient = R"glsl(// Removes the pressure gradient from the velocity field.

#version 150
uniform sampler2D velocity;
uniform sampler2D pressure;
uniform sampler2D obstacles;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float l = texture(pressure, texCoord0 - vec2(texelSize.x, 0.0)).x;
    float r = texture(pressure, texCoord0 + vec2(texelSize.x, 0.0)).x;
    float b = texture(pressure, texCoord0 - vec2(0.0, texelSize.y)).x;
    float t = texture(pressure, texCoord0 + vec2(0.0, texelSize.y)).x;
    vec2 v = texture(velocity, texCoord0).xy - 0.5 * vec2(r - l, t - b);
    float open = 1.0 - step(0.5, texture(obstacles, texCoord0).x);
    outColor = vec4(open * v, 0.0, 1.0);
}
)glsl";

// The sign gives the direction of spin, positive from the x axis towards the y axis, and
// ftVorticitySecondPass relies on it. Left and right y velocities of -1 and 1 with bottom and top
// x velocities of 1 and -1 give 0.5 * (2 + 2) = 2.
const char* const ftVorticityFirstPass = R"glsl(// Curl of the velocity field.

#version 150
uniform sampler2D velocity;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec2 l = texture(velocity, texCoord0 - vec2(texelSize.x, 0.0)).xy;
    vec2 r = texture(velocity, texCoord0 + vec2(texelSize.x, 0.0)).xy;
    vec2 b = texture(velocity, texCoord0 - vec2(0.0, texelSize.y)).xy;
    vec2 t = texture(velocity, texCoord0 + vec2(0.0, texelSize.y)).xy;
    outColor = vec4(0.5 * ((r.y - l.y) - (t.x - b.x)), 0.0, 0.0, 1.0);
}
)glsl";

// The gradient of the curl's strength is stored with its axes swapped, and vec2(1.0, -1.0)
// completes the quarter turn, so the force runs around a vortex and not into it. The signed centre
// value c picks the direction. With only the top neighbour at 1, c = 1, scale 2 and timestep 0.1,
// the output is (0.2, 0). The length test avoids dividing by zero where the curl is even.
const char* const ftVorticitySecondPass = R"glsl(// Confinement force that restores the curl lost to dissipation.

#version 150
uniform sampler2D vorticity;
uniform float timestep;
uniform float confinementScale;
uniform vec2 texelSize;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float c = texture(vorticity, texCoord0).x;
    float l = abs(texture(vorticity, texCoord0 - vec2(texelSize.x, 0.0)).x);
    float r = abs(texture(vorticity, texCoord0 + vec2(texelSize.x, 0.0)).x);
    float b = abs(texture(vorticity, texCoord0 - vec2(0.0, texelSize.y)).x);
    float t = abs(texture(vorticity, texCoord0 + vec2(0.0, texelSize.y)).x);
    vec2 gradient = vec2(t - b, r - l);
    float len = length(gradient);
    vec2 force = len > 0.0001 ? gradient / len * c * confinementScale * vec2(1.0, -1.0) : vec2(0.0);
    outColor = vec4(force * timestep, 0.0, 1.0);
}
)glsl";

// The flow points along the motion from tex0 to tex1: where brightness rises to the right and the
// picture moves right, the texel darkens, dt is positive and so is x. Dividing by the gradient's
// length keeps the flow no longer than abs(dt) * strength, and the 0.0001 keeps that division
// defined on flat areas. Flow shorter than the threshold becomes zero.
const char* const ftOpticalFlow = R"glsl(// Motion between two frames from their brightness gradients.

#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform vec2 texelSize;
uniform float threshold;
uniform float strength;
in vec2 texCoord0;
out vec4 outColor;

float luma(sampler2D tex, vec2 uv)
{
    return dot(texture(tex, uv).rgb, vec3(0.2126, 0.7152, 0.0722));
}

void main()
{
    float dt = luma(tex0, texCoord0) - luma(tex1, texCoord0);
    vec2 dx = vec2(texelSize.x, 0.0);
    vec2 dy = vec2(0.0, texelSize.y);
    vec2 gradient = vec2(luma(tex0, texCoord0 + dx) - luma(tex0, texCoord0 - dx) + luma(tex1, texCoord0 + dx) - luma(tex1, texCoord0 - dx),
                         luma(tex0, texCoord0 + dy) - luma(tex0, texCoord0 - dy) + luma(tex1, texCoord0 + dy) - luma(tex1, texCoord0 - dy));
    float magnitude = sqrt(dot(gradient, gradient) + 0.0001);
    vec2 flow = dt / magnitude * gradient * strength;
    flow *= step(threshold, length(flow));
    outColor = vec4(flow, 0.0, 1.0);
}
)glsl";

// Only alpha carries the mask; the colour is not multiplied by it. A blurRadius below 1 counts as
// 1, and at 4 a field length of 0.25 already gives full alpha.
const char* const ftVelocityMask = R"glsl(// Keeps the colour where the field moves.

#version 150
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform float blurRadius;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec4 color = texture(tex0, texCoord0);
    float speed = clamp(length(texture(tex1, texCoord0).xy) * max(blurRadius, 1.0), 0.0, 1.0);
    outColor = vec4(color.rgb, color.a * speed);
}
)glsl";

const char* const ftAddForce = R"glsl(// Adds a scaled force picture to the field.

#version 150
uniform sampler2D backbuffer;
uniform sampler2D addTexture;
uniform float force;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(backbuffer, texCoord0) + texture(addTexture, texCoord0) * force;
}
)glsl";

const char* const ftAddObstacle = R"glsl(// Merges a new obstacle picture into the obstacle mask.

#version 150
uniform sampler2D backbuffer;
uniform sampler2D addTexture;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float obstacle = max(texture(backbuffer, texCoord0).x, step(0.5, texture(addTexture, texCoord0).x));
    outColor = vec4(obstacle, 0.0, 0.0, 1.0);
}
)glsl";

// clampForce blends between no limit at 0 and the full limit at 1: (6, 8, 0) has length 10, and
// with maxLength 5 and clampForce 0.5 it comes out at length 7.5. The third channel counts towards
// the length; the fourth passes through.
const char* const ftClampLength = R"glsl(// Limits the length of every vector of the field.

#version 150
uniform sampler2D backbuffer;
uniform float maxLength;
uniform float clampForce;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec4 v = texture(backbuffer, texCoord0);
    float len = length(v.xyz);
    if (len > maxLength && len > 0.0)
        v.xyz = mix(v.xyz, v.xyz / len * maxLength, clampForce);
    outColor = v;
}
)glsl";

// abs() shows negative values, such as those of pressure or curl, as bright as positive ones.
const char* const ftDisplayScalar = R"glsl(// Shows one channel of the field as grey.

#version 150
uniform sampler2D tex0;
uniform float scale;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = vec4(vec3(abs(texture(tex0, texCoord0).x) * scale), 1.0);
}
)glsl";

// The weights add up to 1, so white stays 1.
const char* const ftLuminance = R"glsl(// Brightness of a picture.

#version 150
uniform sampler2D tex0;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    float luma = dot(texture(tex0, texCoord0).rgb, vec3(0.2126, 0.7152, 0.0722));
    outColor = vec4(vec3(luma), 1.0);
}
)glsl";

// Red rises with x, green with y, and blue marks alternate cells of an 8 by 8 grid: (0.2, 0.1)
// lies in cell (1, 0), an odd sum, so blue is 1.
const char* const testFrag = R"glsl(#version 150
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    vec2 cell = floor(texCoord0 * 8.0);
    float checker = mod(cell.x + cell.y, 2.0);
    outColor = vec4(texCoord0, checker, 1.0);
}
)glsl";

const char* const passFrag = R"glsl(#version 150
uniform sampler2D tex0;
in vec2 texCoord0;
out vec4 outColor;

void main()
{
    outColor = texture(tex0, texCoord0);
}
)glsl";

} // namespace

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid until the program's static objects are destroyed.
const std::vector<BuiltinShaderEntry>& spareEntries()
{
    static const std::vector<BuiltinShaderEntry> entries = {
        {"ftAdvect.frag", ftAdvect},
        {"ftDiffuse.frag", ftDiffuse},
        {"ftDivergence.frag", ftDivergence},
        {"ftJacobi.frag", ftJacobi},
        {"ftSubstractGradient.frag", ftSubstractGradient},
        {"ftVorticityFirstPass.frag", ftVorticityFirstPass},
        {"ftVorticitySecondPass.frag", ftVorticitySecondPass},
        {"ftOpticalFlow.frag", ftOpticalFlow},
        {"ftVelocityMask.frag", ftVelocityMask},
        {"ftAddForce.frag", ftAddForce},
        {"ftAddObstacle.frag", ftAddObstacle},
        {"ftClampLength.frag", ftClampLength},
        {"ftDisplayScalar.frag", ftDisplayScalar},
        {"ftLuminance.frag", ftLuminance},
        {"test.frag", testFrag},
        {"pass.frag", passFrag},
    };
    return entries;
}

} // namespace kestrava::lumaweave::shaders
