// The cost of one 1920 x 1080 frame of each keying, masking, displacement,
// crop and hatch effect, beside a plain copy pass (one texture read per
// pixel) on the same targets. Each frame waits for the GPU, so the driver
// can neither drop nor overlap the work. Second pictures come through
// sidechain taps of the frame's size, as the compositor hands them over.
#include "bench/BenchRenderer.h"
#include "bench/Interleaved.h"
#include "foundation/TapKey.h"
#include "platform/gl/EglHeadlessContext.h"
#include "plugins/Crop.h"
#include "plugins/Displacement.h"
#include "plugins/Hatch.h"
#include "plugins/Keyer.h"
#include "plugins/Mask.h"
#include "renderer/OpenGLRenderer.h"
#include "renderer/OpenGLTexture.h"
#include "renderer/Processors.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kestrava::lumaweave;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::TransportState;

const ivec2 frameSize{1920, 1080};

// A float picture with a diagonal gradient, so keys, masks and hatch
// thresholds split the frame into parts.
std::shared_ptr<Fbo> gradient(float phase)
{
    std::vector<float> pixels;
    pixels.reserve(size_t(frameSize.x * frameSize.y * 4));
    for (int y = 0; y < frameSize.y; ++y)
        for (int x = 0; x < frameSize.x; ++x) {
            const float t = (float(x) / frameSize.x + float(y) / frameSize.y) * 0.5f;
            pixels.insert(pixels.end(), {t, 1 - t, phase, 1});
        }
    auto texture = std::make_shared<OpenGLTexture>(pixels.data(), GL_RGBA, frameSize, TextureFormat{false, true});
    auto target = renderer().CreateFbo(frameSize);
    BlendProcessor().copy(target, texture, 1.0f);
    return target;
}

using Values = std::vector<std::pair<std::string, std::vector<juce::var>>>;

void send(kestrava::foundation::Plugin& plugin, const Values& values)
{
    for (const auto& [name, list] : values) {
        auto param = std::make_shared<DeviceParam>(name);
        param->values = list;
        plugin.setParameter(name, param);
    }
}

// Runs the effect once per iteration from one picture into another; `perFrame`
// plays the host's part between frames.
void runEffect(benchmark::State& state, Effect& effect, const Values& values,
               const std::function<void(Effect&, int64_t)>& perFrame = {})
{
    renderer();
    const auto input = gradient(0.2f);
    const auto output = renderer().CreateFbo(frameSize);
    const TapBuffers taps{{kestrava::foundation::tapKey(3, "Post FX"), gradient(0.7f)},
                          {kestrava::foundation::tapKey(4, "Post FX"), gradient(0.4f)}};
    send(effect, values);
    int64_t frame = 0;
    for (auto _ : state) {
        if (perFrame)
            perFrame(effect, frame++);
        effect.process(TransportState(), input, output, taps);
        glFinish();
    }
    state.SetLabel("1920x1080");
}

void BM_CopyPass(benchmark::State& state)
{
    renderer();
    ShaderProcessor pass("pass.vert", "pass.frag");
    const auto input = gradient(0.2f);
    const auto output = renderer().CreateFbo(frameSize);
    pass.setTexture("tex0", input->getTexture());
    for (auto _ : state) {
        pass.process(output);
        glFinish();
    }
    state.SetLabel("1920x1080");
}

void BM_LumaKeyer(benchmark::State& state)
{
    Keyer keyer;
    runEffect(state, keyer, {{"lumaThreshold", {50}}, {"lumaSmoothing", {10}}, {"sidechains", {3, 4}}});
}

void BM_ChromaKeyer(benchmark::State& state)
{
    Keyer keyer;
    runEffect(state, keyer,
              {{"keyerType", {1}}, {"colorUsing", {2}}, {"colorKeyColor", {0.1, 0.8, 0.2}},
               {"colorTolerance", {10}}, {"colorSmoothing", {20}}, {"sidechains", {3, 4}}});
}

void BM_HueKeyer(benchmark::State& state)
{
    Keyer keyer;
    runEffect(state, keyer,
              {{"keyerType", {1}}, {"colorUsing", {1}}, {"colorKeyColor", {0.1, 0.8, 0.2}},
               {"colorTolerance", {10}}, {"colorSmoothing", {20}}, {"sidechains", {3, 4}}});
}

void BM_Mask(benchmark::State& state)
{
    Mask mask;
    runEffect(state, mask, {{"sidechaingain", {0.8}}, {"sidechains", {3}}});
}

void BM_Displacement(benchmark::State& state)
{
    Displacement displacement;
    runEffect(state, displacement,
              {{"channel", {4}}, {"amount", {0.1}}, {"angle", {30}}, {"wrapmode", {1.5}}, {"sidechains", {3}}});
}

void BM_DisplacementV2(benchmark::State& state)
{
    DisplacementV2 displacement;
    runEffect(state, displacement,
              {{"channelx", {0}}, {"channely", {1}}, {"amountx", {10}}, {"amounty", {10}}, {"wrapmode", {1}},
               {"sidechains", {3}}});
}

const Values cropCorners{{"upperLeftX", {10}}, {"upperLeftY", {5}},  {"upperRightX", {90}}, {"upperRightY", {15}},
                         {"lowerLeftX", {20}}, {"lowerLeftY", {95}}, {"lowerRightX", {60}}, {"lowerRightY", {50}}};

void BM_CropMaskUnchanged(benchmark::State& state)
{
    Crop crop;
    runEffect(state, crop, cropCorners);
}

// A corner moves every frame: triangulation and a mask redraw at twice the size.
void BM_CropMaskMoving(benchmark::State& state)
{
    Crop crop;
    runEffect(state, crop, cropCorners, [](Effect& effect, int64_t frame) {
        send(effect, {{"upperLeftX", {10 + double(frame % 20)}}});
    });
}

void BM_CropFill(benchmark::State& state)
{
    Crop crop;
    Values values = cropCorners;
    values.push_back({"fill", {1}});
    runEffect(state, crop, values);
}

// All four layers drawing somewhere, wiggle, edges and threshold lines on.
void BM_Hatch(benchmark::State& state)
{
    Hatch hatch;
    runEffect(state, hatch,
              {{"lt0", {0.2}}, {"lt1", {0.4}}, {"lt2", {0.6}}, {"lt3", {0.8}}, {"st0", {1}}, {"st1", {0.8}},
               {"st2", {0.6}}, {"st3", {0.4}}, {"di0", {0.3}}, {"di1", {0.35}}, {"di2", {0.4}}, {"di3", {0.45}},
               {"th0", {0.3}}, {"th1", {0.3}}, {"th2", {0.3}}, {"th3", {0.3}}, {"sc0", {0.5}}, {"sc1", {0.5}},
               {"sc2", {0.5}}, {"sc3", {0.5}}, {"stN", {0.3}}, {"thN", {0.3}}, {"preWiggle", {0.3}},
               {"preWigScale", {1}}, {"hWigDetail", {1}}, {"etStrength", {1}}, {"etThick", {1}}, {"eThresh", {0.5}},
               {"hatchAmt", {1}}, {"drywet", {100}}, {"polarity", {1}}, {"timeSp_c", {1}}, {"hAngleSpr_c", {0.25}},
               {"hAngle_c", {30}}});
}

BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LumaKeyer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChromaKeyer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HueKeyer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Displacement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplacementV2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropMaskUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropMaskMoving)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CropFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Hatch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Effects build their programs as they are made, before their benchmark's
// first line runs: the context must exist whatever the order or the filter.
int main(int argc, char** argv)
{
    renderer();
    return runInterleaved(argc, argv);
}
