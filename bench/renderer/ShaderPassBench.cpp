// Full-screen shader passes per second at output sizes. Each pass samples the
// previous pass's picture (a double buffer swapped between passes) and waits
// for completion, so the driver can neither drop nor overlap the work.
#include "bench/BenchRenderer.h"
#include "bench/Interleaved.h"
#include "platform/gl/EglHeadlessContext.h"
#include "renderer/BuiltinShaders.h"
#include "renderer/DoubleBuffer.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/Processors.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

namespace {

using namespace kestrava::lumaweave;

// A small effect of the usual kind: five taps of the previous picture, a gain.
const char* const effect = R"(#version 150
uniform sampler2D tex0;
uniform vec2 texel;
uniform float gain;
in vec2 texCoord0;
out vec4 outColor;
void main()
{
    vec4 sum = texture(tex0, texCoord0) * 4.0;
    sum += texture(tex0, texCoord0 + vec2(texel.x, 0.0));
    sum += texture(tex0, texCoord0 - vec2(texel.x, 0.0));
    sum += texture(tex0, texCoord0 + vec2(0.0, texel.y));
    sum += texture(tex0, texCoord0 - vec2(0.0, texel.y));
    outColor = vec4(sum.rgb / 8.0 * gain + vec3(0.01), 1.0);
}
)";

void BM_ChainedShaderPass(benchmark::State& state)
{
    auto& gl = renderer();
    const int width = int(state.range(0)), height = int(state.range(1));
    ShaderProcessor pass(gl.CreateShaderFromSource(BuiltinShaders::getSource("pass.vert"), effect));
    pass.setUniform("texel", vec2{1.0f / float(width), 1.0f / float(height)});
    pass.setUniform("gain", 0.99f);
    DoubleBuffer buffers(width, height, "bench", false);
    for (auto _ : state) {
        pass.setTexture("tex0", buffers.fromBuffer()->getTexture());
        pass.process(buffers.toBuffer());
        buffers.swap();
        glFinish();
    }
    state.counters["passes_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

BENCHMARK(BM_ChainedShaderPass)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

LW_BENCHMARK_MAIN()
