/*
 * Builds playback in stages over successive frames: a new path clears the old engine and asset,
 * the next render makes the asset, a later one makes the engine once the asset is loaded, and from
 * then on render() hands it the notes and the output. Each stage returns early, so nothing is
 * drawn until an engine exists. Changed settings go to the engine at once; those that came before
 * it are passed on when it is made.
 */
#include "plugins/Simpler.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "media/MediaFileSearch.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerHapEngine.h"
#include "plugins/sampler/SimplerRamEngine.h"

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::ConsoleWarning;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;

Simpler::Simpler() : Instrument(simpler_settings::parameters) {}

// The engine's voices and players go before the asset they read.
Simpler::~Simpler()
{
    engine.reset();
    asset.reset();
}

void Simpler::parameterReceived(size_t entry, bool changed)
{
    // Without an engine nothing is lost: held() keeps the value, and render() passes every held
    // row on when it makes one.
    if (engine && changed)
        engine->settingChanged(entry);
}

bool Simpler::setOtherParameter(const juce::String& name, const std::shared_ptr<DeviceParam>& param)
{
    // Every name is taken, as the device's own are.
    if (name != "path" || !param)
        return true;
    juce::String value = param->getString(0, {});
    if (value == "none")
        value = {};
    // The same path sent again keeps the loaded file and the running engine.
    if (value != filePath) {
        filePath = value;
        engine.reset();
        asset.reset();
        if (filePath.isEmpty()) {
            sendResponse("state", 0.0f);
            sendResponse("frames", std::string("n"));
        }
    }
    return true;
}

void Simpler::reset()
{
    if (engine)
        engine->reset();
    framesSent = false;
}

void Simpler::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output,
                     const ImageMap& images)
{
    if (!asset) {
        // Back to the start values, so the next file announces its frames and its first nonzero
        // progress is reported.
        framesSent = false;
        lastState = 0.0f;
        if (filePath.isEmpty())
            return;
        asset = std::make_shared<SimplerAsset>(filePath.toStdString());
        // Starts the wait after which a missing file's asset is dropped and made anew.
        assetMadeTime = kestrava::foundation::appTime();
    }
    if (!asset->isLoaded()) {
        // Searched for again once the search's remembered failure has run
        // out, so a file copied into the search folder later is found.
        if (asset->isMissing() && kestrava::foundation::appTime() - assetMadeTime >= notFoundRetrySeconds)
            asset.reset();
        return;
    }
    if (!engine) {
        try {
            if (asset->isHap())
                engine = std::make_shared<SimplerHapEngine>(this);
            else
                engine = std::make_shared<SimplerRamEngine>(this);
            // The settings held so far: its region and voices.
            for (size_t i = 0; i < held().size(); ++i)
                engine->settingChanged(i);
        } catch (const std::exception& e) {
            Console::write(ConsoleMessage(ConsoleWarning, std::string("Simpler: ") + e.what()));
        }
        // The engine draws from the next frame.
        return;
    }
    if (!framesSent && engine->isReady()) {
        sendResponse("frames", {juce::OSCArgument(filePath), juce::OSCArgument(juce::int32(asset->getFrameCount()))});
        framesSent = true;
    }
    const float now = float(kestrava::foundation::appTime());
    if (now > lastStateTime + 0.5f) {
        const float progress = float(engine->loadProgress());
        if (progress != lastState) {
            sendResponse("state", progress);
            lastState = progress;
        }
        lastStateTime = now;
    }
    engine->render(std::move(notes), transport, std::move(output), images);
}
