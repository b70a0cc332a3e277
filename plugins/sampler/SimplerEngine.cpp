#include "plugins/sampler/SimplerEngine.h"

#include "plugins/InstrumentNotes.h"
#include "plugins/ParamReading.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kestrava::foundation::Adsr;
using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;
using namespace plugin_values;

void SimplerVoice::reset()
{
    note.reset();
    envelope.reset();
}

bool SimplerVoice::isActive(const TransportState& now) const { return note && envelope && !envelope->isFinished(now); }

SimplerEngine::SimplerEngine(Simpler* sampler) : sampler(sampler) {}

std::shared_ptr<SimplerVoice> SimplerEngine::createVoice() { return std::make_shared<SimplerVoice>(sampler); }

std::shared_ptr<SimplerAsset> SimplerEngine::getAsset() const { return sampler ? sampler->getAsset() : nullptr; }

SimplerMovie SimplerEngine::movie() const
{
    const auto asset = getAsset();
    if (!asset || !asset->isLoaded())
        return {};
    return {asset->getFrameRate(), asset->getFrameCount(), asset->getDuration()};
}

namespace {

// Stores an int when it is one of the allowed values; others are ignored.
void assignChoice(int& setting, const DeviceParam& param, int first, int last)
{
    if (const auto value = readInt(param))
        if (*value >= first && *value <= last)
            setting = *value;
}

} // namespace

bool SimplerEngine::setParameter(const juce::String& name, const DeviceParam& param)
{
    if (name == "region") {
        const int first = readInt(param, 0).value_or(region.start + 1);
        const int end = readInt(param, 1).value_or(region.end);
        const int start = first <= 0 ? 0 : first - 1;
        if (start != region.start || end != region.end) {
            region = {start, end};
            setRegion(region);
        }
    } else if (name == "loopstart") {
        assignPercent(loopStart, param);
    } else if (name == "looplength") {
        assignPercent(loopLength, param);
    } else if (name == "length") {
        assignPercent(length, param);
    } else if (name == "loop") {
        assignFlagOne(loop, param);
    } else if (name == "voices") {
        const auto count = readInt(param);
        if (count && *count != voiceCount) {
            voices.clear();
            // Each voice may own a player and a decoding thread: a count from
            // the network is held to what a performance can use.
            const int made = std::clamp(*count, 0, maxVoices);
            for (int i = 0; i < made; ++i)
                voices.push_back(createVoice());
            voiceCount = *count;
        }
    } else if (name == "blending") {
        const juce::String mode = param.getString(0, {});
        if (mode == "Additive")
            blending = 0;
        else if (mode == "Normal" || mode == "Alpha")
            blending = 1;
    } else if (name == "retrigger") {
        if (const auto value = readInt(param))
            retrigger = *value > 0;
    } else if (name == "attack") {
        assignFloat(attack, param);
    } else if (name == "release") {
        assignFloat(release, param);
    } else if (name == "playbackMode") {
        assignChoice(playbackMode, param, 0, 2);
    } else if (name == "fadeInTime") {
        assignFloat(fadeInTime, param);
    } else if (name == "fadeOutTime") {
        assignFloat(fadeOutTime, param);
    } else if (name == "sliceRegions") {
        assignInt(sliceRegions, param);
    } else if (name == "opavel") {
        // As sent: the shared rule keeps note-ons and opacities in range.
        assignPercent(velocityOpacity, param);
    } else if (name == "stretchmode") {
        assignInt(stretchMode, param);
    } else if (name == "triggerMode") {
        assignChoice(triggerMode, param, 0, 1);
    } else if (name == "warp") {
        assignFlagOne(warp, param);
    } else if (name == "bpm") {
        assignInt(bpm, param);
    } else if (name == "sliceBy") {
        assignChoice(sliceBy, param, 0, 1);
    } else if (name == "sliceBeats") {
        if (const auto value = readInt(param))
            sliceBeats = beatDivision(*value);
    } else if (name == "slicePlayback") {
        assignChoice(slicePlayback, param, 0, 2);
    } else {
        return false;
    }
    return true;
}

void SimplerEngine::reset()
{
    currentNote.reset();
    releaseNote.reset();
    for (auto& voice : voices)
        voice->reset();
}

void SimplerEngine::handleNotes(const NoteList& notes, const TransportState& transport)
{
    // Newest note first; voices without a note after all others. A start time
    // that is not a number (device clocks are outside input) counts as the
    // earliest, so the order stays strict.
    auto started = [](const SimplerVoice& v) {
        const double t = v.note->trigger.time;
        return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t;
    };
    std::stable_sort(voices.begin(), voices.end(), [&](const auto& a, const auto& b) {
        if (!a->note)
            return false;
        return !b->note || started(*a) > started(*b);
    });
    for (const auto& note : notes) {
        if (!note)
            continue;
        if (playbackMode != 0) {
            instrument_notes::followLatest(note, currentNote, releaseNote);
            continue;
        }
        if (note->velocity == 0) {
            for (auto& voice : voices)
                if (voice->note && voice->note->noteNumber == note->noteNumber && voice->envelope &&
                    !voice->envelope->isFinished(transport))
                    voice->envelope->setNote(note);
            continue;
        }
        auto voice = findVoice(*note, transport);
        if (!voice)
            continue; // no voices: the note has nowhere to sound
        auto envelope = std::make_shared<Adsr>();
        envelope->attack = attack;
        envelope->release = release;
        auto played = std::make_shared<Note>(
            note->noteNumber, instrument_notes::mixedVelocity(note->velocity, velocityOpacity), note->trigger);
        envelope->setNote(played);
        voice->reset();
        voice->note = played;
        voice->envelope = envelope;
        voice->loop = loop;
        voice->loopStart = loopStart;
        voice->loopLength = loopLength;
        voice->length = length;
        voice->loopOffset = 0.0f;
    }
}

std::shared_ptr<SimplerVoice> SimplerEngine::findVoice(const Note& note, const TransportState& transport)
{
    if (voices.empty())
        return nullptr;
    if (retrigger)
        for (const auto& voice : voices)
            if (voice->note && voice->note->noteNumber == note.noteNumber)
                return voice;
    for (const auto& voice : voices)
        if (!voice->note || !voice->envelope || voice->envelope->isFinished(transport))
            return voice;
    return voices.back();
}
