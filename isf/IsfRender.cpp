// The drawing half of the Isf plugin: what to draw, the standard and input
// uniforms, and the passes with their buffers. Sections, in order: reading
// device values; the fallback picture and the time guard; the frame's and the
// inputs' uniforms, images included; the pass targets; running the passes.
#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/Log.h"
#include "isf/Isf.h"
#include "isf/IsfPassSize.h"
#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleWarning;
using kestrava::foundation::diagnosticOf;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Texture;

namespace {

// A device value as a number: an int or a double, finite and held to the
// plugins' setting limit (a NaN uniform would spread through every pass).
std::optional<float> number(const juce::var& value)
{
    if (!value.isInt() && !value.isDouble())
        return std::nullopt;
    const double d = double(value);
    if (!std::isfinite(d))
        return std::nullopt;
    return float(std::clamp(d, -double(plugin_values::settingLimit), double(plugin_values::settingLimit)));
}

vec4 localDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {float(parts.tm_year + 1900), float(parts.tm_mon + 1), float(parts.tm_mday),
            float(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec)};
}

bool usableSize(const vec2& size)
{
    auto ok = [](float v) { return std::isfinite(v) && v >= 1.0f && v <= float(Isf::largestPassSize); };
    return ok(size.x) && ok(size.y);
}

} // namespace

void Isf::drawFallback(const std::shared_ptr<Fbo>& output)
{
    ensureFallback(); // made here when no renderer existed at construction
    if (fallbackProcessor)
        fallbackProcessor->process(output);
}

void Isf::render(const TransportState& transport, std::shared_ptr<Fbo> input, std::shared_ptr<Fbo> output,
                 const ImageMap& images)
{
    // "Nothing" is transparent black: the output is a recycled buffer whose
    // old picture must not show through.
    if (!resource) {
        if (isfPath == "none")
            output->clear();
        else
            drawFallback(output);
        return;
    }
    if (resource->getReloadTime() != lastReloadTime) {
        lastReloadTime = resource->getReloadTime();
        recompile();
    }
    if (!processor) {
        if (resource->isLoaded())
            drawFallback(output);
        else
            passThrough(input, output);
        return;
    }
    if (!metaData) {
        output->clear();
        return;
    }
    if (tookTooLong()) {
        drawFallback(output);
        return;
    }

    setFrameUniforms(transport);
    setInputUniforms(images);

    const ivec2 outputSize = output->getSize();
    const vec2 size{float(outputSize.x), float(outputSize.y)};
    if (size.x != renderSize.x || size.y != renderSize.y || passesDirty) {
        renderSize = size;
        passesDirty = false;
        passSizeFailed = !updatePassTargets(size);
    }
    if (passSizeFailed) {
        drawFallback(output);
        return;
    }

    setImageUniform("inputImage", input ? input->getTexture() : nullptr);
    if (!passTimer)
        passTimer = std::make_unique<kestrava::lumaweave::GpuTimer>();
    if (probing && !probeFirstFrame(input, output))
        return;
    passTimer->begin();
    runPasses(output);
    passTimer->end();
    // Probes are no frames of the shader: its first whole frame is its first.
    if (uses("FRAMEINDEX"))
        ++frameIndex;
}

void Isf::passThrough(const std::shared_ptr<Fbo>& input, const std::shared_ptr<Fbo>& output)
{
    if (input)
        input->blit(output, input->getBounds(), output->getBounds());
    else
        output->clear();
}

// Each probe is waited for, which stalls the frame until the GPU has drawn
// everything before it: the probes are small by design, and that stall is
// what it costs never to hand the GPU a whole frame of seconds. A frame
// spends about the probe budget on probes after its first (which at the
// program's first frame builds the GPU code) and then shows the input, as
// while the first load is pending.
bool Isf::probeFirstFrame(const std::shared_ptr<Fbo>& input, const std::shared_ptr<Fbo>& output)
{
    const int64_t whole = framePixels(output);
    if (!passTimer->canMeasure() || whole == 0) {
        probing = false;
        return true;
    }
    // Earlier measurements are the old program's: waiting frees every query.
    passTimer->waitForFinished();
    std::optional<std::chrono::steady_clock::time_point> started;
    for (;;) {
        passTimer->begin();
        const int64_t drawn = runPasses(output, double(nextProbe.pixels) / double(whole));
        passTimer->end();
        const auto measured = passTimer->waitForFinished();
        if (measured.empty()) { // another timer measures around this plugin
            probing = false;
            return true;
        }
        nextProbe = probe.add(measured.back(), drawn, whole);
        if (nextProbe.kind == ProbeStep::Kind::Whole) {
            probing = false;
            return true;
        }
        if (nextProbe.kind == ProbeStep::Kind::SwitchOff) {
            switchOff(nextProbe.reason);
            drawFallback(output);
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!started)
            started = now;
        else if (std::chrono::duration<double>(now - *started).count() >= probe.probeBudget())
            break;
    }
    passThrough(input, output);
    return false;
}

int64_t Isf::framePixels(const std::shared_ptr<Fbo>& output) const
{
    int64_t pixels = 0;
    for (const auto& pass : metaData->passes) {
        const ivec2 size = pass.target.empty() ? output->getSize() : passTargets.at(pass.target)->getSize();
        pixels += int64_t(size.x) * size.y;
    }
    return pixels;
}

bool Isf::tookTooLong()
{
    if (switchedOff || !passTimer)
        return switchedOff;
    const double now = kestrava::foundation::appTime();
    for (const double seconds : passTimer->takeFinished()) {
        if (const auto reason = passTime.add(seconds, now)) {
            switchOff(*reason);
            break;
        }
    }
    return switchedOff;
}

void Isf::switchOff(const std::string& reason)
{
    Console::write({ConsoleError, "ISF shader " + isfName + " switched off: " + reason
                                      + "; it runs again when its file changes"});
    switchedOff = true;
    passTimer->forget();
    // Nothing is drawn with them until the file changes.
    passTargets.clear();
    passesDirty = true;
}

void Isf::setFrameUniforms(const TransportState& transport)
{
    const float now = float(kestrava::foundation::appTime());
    if (uses("TIME"))
        processor->setUniform("TIME", now - startTime);
    if (uses("BEAT"))
        processor->setUniform("BEAT", transport.getBeat());
    if (uses("TIMEDELTA"))
        processor->setUniform("TIMEDELTA", now - lastFrameTime);
    lastFrameTime = now;
    if (uses("FRAMEINDEX"))
        processor->setUniform("FRAMEINDEX", frameIndex);
    if (uses("DATE"))
        processor->setUniform("DATE", localDate());
}

void Isf::setInputUniforms(const ImageMap& images)
{
    for (const auto& input : metaData->inputs) {
        const std::string& name = input->name;
        if (!uses(name))
            continue;
        const auto found = values.find(name);
        const std::vector<juce::var>* list = found != values.end() ? &found->second : nullptr;
        const size_t count = list != nullptr ? list->size() : 0;
        switch (input->type) {
        case IsfInputTypeFloat: {
            const auto value = count == 1 ? number((*list)[0]) : std::nullopt;
            processor->setUniform(name, value ? *value : static_cast<const IsfInputFloat&>(*input).defaultValue);
            break;
        }
        case IsfInputTypeBool: {
            const bool given = count == 1 && (*list)[0].isInt();
            const bool on = given ? int((*list)[0]) == 1 : static_cast<const IsfInputBool&>(*input).defaultValue;
            processor->setUniform(name, int32_t(on ? 1 : 0));
            break;
        }
        case IsfInputTypeEvent:
            processor->setUniform(name, int32_t(0));
            break;
        case IsfInputTypeLong: {
            const bool given = count == 1 && (*list)[0].isInt();
            processor->setUniform(name, given ? int32_t(int((*list)[0]))
                                              : static_cast<const IsfInputLong&>(*input).defaultValue);
            break;
        }
        case IsfInputTypeColor: {
            const auto& colour = static_cast<const IsfInputColor&>(*input);
            if (list == nullptr) {
                const float* d = colour.defaultValue;
                processor->setUniform(name, vec4{d[0], d[1], d[2], d[3]});
            } else if (count == 4) {
                const auto r = number((*list)[0]), g = number((*list)[1]), b = number((*list)[2]), a = number((*list)[3]);
                if (r && g && b && a)
                    processor->setUniform(name, vec4{*r, *g, *b, *a});
                else
                    Console::write({ConsoleWarning, "ISF: invalid color value, requires 4 numbers"});
            } else {
                Console::write({ConsoleWarning, "ISF: invalid color value, 4 numbers required"});
            }
            break;
        }
        case IsfInputTypePoint2D: {
            const auto& point = static_cast<const IsfInputPoint2D&>(*input);
            if (list == nullptr) {
                processor->setUniform(name, vec2{point.defaultValue[0], point.defaultValue[1]});
            } else if (count == 2 && (*list)[0].isDouble() && (*list)[1].isDouble()) {
                const auto x = number((*list)[0]), y = number((*list)[1]);
                if (x && y)
                    processor->setUniform(name, vec2{*x, *y});
            }
            break;
        }
        case IsfInputTypeImage: {
            if (name == "inputImage")
                break;
            if (!static_cast<const IsfInputImage&>(*input).imported.empty()) {
                bindImportedImage(name);
                break;
            }
            const auto picture = imageOrFallback(images, name, getOpaquePlaceholder());
            setImageUniform(name, picture ? picture->getTexture() : nullptr);
            break;
        }
        case IsfInputTypeUnknown:
            diagnosticOf("Unknown ISF input type assigned") << "Unable to assign unknown input type " << name
                                                            << " to uniform";
            break;
        }
    }
    for (const auto& image : metaData->imported)
        bindImportedImage(image.name);
}

// Imported files are not loaded: the sampler reads an empty picture rather
// than whatever texture its unit last held.
void Isf::bindImportedImage(const std::string& name)
{
    Console::write({ConsoleWarning, "ISF Loader: imported images not yet supported"});
    const auto empty = getTransparentPlaceholder();
    setImageUniform(name, empty ? empty->getTexture() : nullptr);
}

void Isf::setImageUniform(const std::string& name, const std::shared_ptr<Texture>& texture)
{
    if (!uses(name))
        return;
    processor->setTexture(name, texture);
    if (uses("_" + name + "_imgRect"))
        processor->setUniform("_" + name + "_imgRect", vec4{0, 0, 1, 1});
    if (uses("_" + name + "_imgSize") && texture)
        processor->setUniform("_" + name + "_imgSize", vec2{float(texture->getWidth()), float(texture->getHeight())});
    if (uses("_" + name + "_flip"))
        processor->setUniform("_" + name + "_flip", int32_t(0));
}

bool Isf::updatePassTargets(const vec2& size)
{
    // Every size is worked out and the total checked before anything is
    // made: a header can ask for gigabytes.
    std::map<std::string, ivec2> wanted;
    int64_t pixels = 0;
    bool usable = true;
    for (const auto& pass : metaData->passes) {
        if (pass.target.empty() || wanted.count(pass.target) != 0)
            continue;
        const vec2 passSize = isfPassSize(pass.width, pass.height, size);
        if (!usableSize(passSize)) {
            Console::write({ConsoleError, "ISF pass size of " + pass.target + " in " + isfName + " cannot be used: WIDTH \""
                                              + pass.width + "\" gives " + std::to_string(passSize.x) + ", HEIGHT \""
                                              + pass.height + "\" gives " + std::to_string(passSize.y)});
            usable = false;
            continue;
        }
        const ivec2 bufferSize{int32_t(passSize.x), int32_t(passSize.y)};
        wanted[pass.target] = bufferSize;
        pixels += int64_t(bufferSize.x) * bufferSize.y;
    }
    if (usable && pixels > mostPassPixels) {
        Console::write({ConsoleError, "ISF pass buffers of " + isfName + " need " + std::to_string(pixels)
                                          + " pixels at " + std::to_string(int(size.x)) + " x " + std::to_string(int(size.y))
                                          + "; at most " + std::to_string(mostPassPixels) + " are made"});
        usable = false;
    }
    if (!usable) {
        passTargets.clear();
        return false;
    }

    std::map<std::string, std::shared_ptr<DoubleBuffer>> made;
    for (const auto& [target, bufferSize] : wanted) {
        // The same target at the same size keeps its buffer, and a persistent
        // picture survives an edit of the file.
        const auto old = passTargets.find(target);
        if (old != passTargets.end() && old->second->getSize() == bufferSize)
            made[target] = old->second;
        else
            made[target] = std::make_shared<DoubleBuffer>(bufferSize.x, bufferSize.y, "", false);
    }
    passTargets = std::move(made);
    return true;
}

int64_t Isf::runPasses(const std::shared_ptr<Fbo>& output, std::optional<double> probeShare)
{
    const auto& passes = metaData->passes;
    for (const auto& pass : passes) {
        const auto buffer = pass.target.empty() ? passTargets.end() : passTargets.find(pass.target);
        if (buffer == passTargets.end())
            continue;
        const auto previous = buffer->second->fromBuffer();
        if (!pass.persistent)
            previous->clear();
        setImageUniform(pass.target, previous->getTexture());
    }

    int64_t drawn = 0;
    auto draw = [&](const std::shared_ptr<Fbo>& target) {
        if (!probeShare) {
            processor->process(target);
            drawn += int64_t(target->getWidth()) * target->getHeight();
            return;
        }
        for (const IntRect& tile : probeTiles(target->getSize(), *probeShare)) {
            processor->process(target, tile);
            drawn += int64_t(tile.getWidth()) * tile.getHeight();
        }
    };
    std::shared_ptr<Fbo> lastTarget;
    for (size_t i = 0; i < passes.size(); ++i) {
        const auto& pass = passes[i];
        if (uses("PASSINDEX"))
            processor->setUniform("PASSINDEX", int32_t(i));
        if (pass.target.empty()) {
            if (uses("RENDERSIZE"))
                processor->setUniform("RENDERSIZE", renderSize);
            draw(output);
            lastTarget.reset();
            continue;
        }
        const auto target = passTargets.at(pass.target)->toBuffer();
        if (uses("RENDERSIZE"))
            processor->setUniform("RENDERSIZE", vec2{float(target->getWidth()), float(target->getHeight())});
        draw(target);
        lastTarget = target;
        setImageUniform(pass.target, target->getTexture());
    }
    // A probe's pictures are neither shown nor kept: the read sides hold the
    // last whole frame's, for persistent passes to read on.
    if (probeShare)
        return drawn;
    if (lastTarget)
        lastTarget->blit(output);
    else if (passes.empty())
        output->clear();

    for (auto& [name, buffer] : passTargets)
        buffer->swap();
    return drawn;
}
