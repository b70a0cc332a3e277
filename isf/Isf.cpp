#include "isf/Isf.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "foundation/Log.h"
#include "foundation/TapKey.h"

#include <algorithm>
#include <typeinfo>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::diagnosticOf;
using kestrava::foundation::live::DeviceParam;
using kestrava::lumaweave::Renderer;
using kestrava::lumaweave::ShaderProcessor;

namespace {

std::weak_ptr<ShaderProcessor>& sharedFallback()
{
    static std::weak_ptr<ShaderProcessor> fallback;
    return fallback;
}

// The file name without its extension. Only a "." after the last separator
// starts an extension: "/a.b/c" names c, not a.
std::string withoutExtension(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

std::string fileName(const std::string& path)
{
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

} // namespace

Isf::Isf()
{
    ensureFallback();
}

void Isf::ensureFallback()
{
    if (fallbackProcessor)
        return;
    fallbackProcessor = sharedFallback().lock();
    if (!fallbackProcessor && Renderer::get() != nullptr) {
        fallbackProcessor = std::make_shared<ShaderProcessor>("pass.vert", "isfFallback.frag");
        sharedFallback() = fallbackProcessor;
    }
}

Isf::~Isf() = default;

juce::String Isf::getTypeName() const
{
    return typeid(Isf*).name();
}

bool Isf::setParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    // Each is compared with its own last value: the host sends both every
    // frame, and loading by path renames isfName, so comparing with the name
    // in use would load by name and by path in turn, every frame.
    if (name == "isfName") {
        const std::string value = param->getString(0, {}).toStdString();
        if (value != nameReceived) {
            nameReceived = value;
            loadByName(value);
            isfName = value;
            isfPath.clear();
        }
    } else if (name == "isfPath") {
        const std::string value = param->getString(0, {}).toStdString();
        if (value != pathReceived) {
            pathReceived = value;
            loadByPath(value);
            isfPath = value;
        }
    } else if (!bindImageInput(name.toStdString(), *param)) {
        values[name.toStdString()] = param->values;
    }
    return true;
}

void Isf::startOver()
{
    passesDirty = true;
    passTargets.clear();
    metaData.reset();
    restartTiming();
}

void Isf::restartTiming()
{
    switchedOff = false;
    passTime.restart();
    probe.restart();
    nextProbe = probe.start();
    probing = true;
    if (passTimer)
        passTimer->forget();
}

void Isf::loadByName(const std::string& name)
{
    startOver();
    takeResource(IsfResourceCache::get(path.toStdString() + name));
}

void Isf::takeResource(std::shared_ptr<IsfResource> next)
{
    // The very resource again (a path naming the file a name named) does not
    // reload, so nothing would compile it anew after the metadata was dropped.
    if (next != nullptr && next == resource)
        lastReloadTime = -1.0;
    resource = std::move(next);
}

void Isf::loadByPath(const std::string& newPath)
{
    startOver();
    if (newPath == "none")
        return;
    const std::string basePath = withoutExtension(newPath);
    isfName = fileName(basePath);
    takeResource(IsfResourceCache::get(basePath));
}

bool Isf::bindImageInput(const std::string& name, const DeviceParam& param)
{
    if (!metaData)
        return false;
    for (const auto& input : metaData->inputs) {
        if (input->type != IsfInputTypeImage || input->name == "inputImage" || input->name != name || !uses(name))
            continue;
        const juce::var trackId = param.getVar(0, juce::String());
        if (!trackId.isInt())
            return false;
        setSidechain(kestrava::foundation::tapKey(int64_t(int(trackId)), "Post FX"), name);
        return true;
    }
    return false;
}

void Isf::recompile()
{
    // The file changed: a shader switched off for its time runs again.
    restartTiming();
    try {
        const auto shader = resource->createShader();
        processor = shader ? std::make_shared<ShaderProcessor>(shader) : nullptr;
    } catch (const std::exception& e) {
        Console::write({ConsoleError, std::string("GLSL errors when compiling ISF shader: ") + e.what()});
        processor.reset();
    }
    if (!processor)
        return;
    metaData = resource->getMetaData();
    if (!metaData)
        return;
    uniformNames = processor->getUniformNames();
    // Pass sizes may have changed with the file; buffers of the same target
    // and size keep their pictures.
    passesDirty = true;
    sendDeviceInfo();
    startTime = lastFrameTime = float(kestrava::foundation::appTime());
    frameIndex = 0;
    diagnosticOf("Loaded ISF") << "Loaded ISF " << isfFilterTypeToString(metaData->filterType) << " " << isfName << ": "
                               << metaData->inputs.size() << " inputs, " << metaData->passes.size()
                               << " passes, ISF version " << metaData->version;
}

void Isf::sendDeviceInfo()
{
    sendResponse("isf_name", isfName);
    sendResponse("isf_filtertype", isfFilterTypeToString(metaData->filterType));
    sendResponse("isf_inputs", float(metaData->inputs.size()));
    for (const auto& input : metaData->inputs)
        if (input->name != "inputImage")
            sendResponse("isf_input", isfInputDeviceInfo(input));
    sendResponse("isf_input", std::string("done"));
    sendResponse("isf_credit", metaData->credit);
}

bool Isf::uses(const std::string& uniform) const
{
    return std::binary_search(uniformNames.begin(), uniformNames.end(), uniform);
}
