#include "plugins/sampler/SimplerEngine.h"

#include "plugins/InstrumentNotes.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kestrava::foundation::Adsr;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

void SimplerVoice::reset()
{
    note.reset();
    envelope.reset();
}

bool SimplerVoice::isActive(const TransportState& now) const { return note && envelope && !envelope->isFinished(now); }

namespace simpler_settings {

namespace {
const char* const blendModes[] = {"Additive", "Normal", "Alpha"};
} // namespace

const plugin_params::Spec parameters[Count] = {
    plugin_params::integer("region").values(2),
    plugin_params::number("loopstart").percent(),
    plugin_params::number("looplength", 1.0f).percent(),
    plugin_params::number("length", 1.0f).percent(),
    plugin_params::flagOne("loop"),
    plugin_params::integer("voices").within(0.0f, float(SimplerEngine::maxVoices)),
    plugin_params::named("blending", 0, blendModes),
    plugin_params::integer("retrigger"),
    plugin_params::number("attack"),
    plugin_params::number("release"),
    plugin_params::choice("playbackMode", 1, 0, 2),
    plugin_params::number("fadeInTime"),
    plugin_params::number("fadeOutTime"),
    plugin_params::integer("sliceRegions"),
    // As sent: the shared note rule keeps note-ons and opacities in range.
    plugin_params::number("opavel").percent(),
    plugin_params::integer("stretchmode"),
    plugin_params::choice("triggerMode", 1, 0, 1),
    plugin_params::flagOne("warp"),
    plugin_params::integer("bpm", 120),
    plugin_params::choice("sliceBy", 0, 0, 1),
    plugin_params::integer("sliceBeats", 4), // an index of beatDivision: 4 is one beat
    plugin_params::choice("slicePlayback", 0, 0, 2),
};

} // namespace simpler_settings

using namespace simpler_settings;

SimplerEngine::SimplerEngine(Simpler* sampler, const plugin_params::ParameterSet& settings)
    : sampler(sampler), settings(settings)
{
}

std::shared_ptr<SimplerVoice> SimplerEngine::createVoice() { return std::make_shared<SimplerVoice>(sampler); }

std::shared_ptr<SimplerAsset> SimplerEngine::getAsset() const { return sampler ? sampler->getAsset() : nullptr; }

SimplerMovie SimplerEngine::movie() const
{
    const auto asset = getAsset();
    if (!asset || !asset->isLoaded())
        return {};
    return {asset->getFrameRate(), asset->getFrameCount(), asset->getDuration()};
}

int SimplerEngine::blending() const { return settings.integer(Blending) != 0 ? 1 : 0; }

void SimplerEngine::settingChanged(size_t entry)
{
    if (entry == Region) {
        const int first = settings.integer(Region, 0);
        const SimplerRegion wanted{first <= 0 ? 0 : first - 1, settings.integer(Region, 1)};
        if (wanted.start != region.start || wanted.end != region.end) {
            region = wanted;
            setRegion(region);
        }
    } else if (entry == Voices) {
        const int count = settings.integer(Voices);
        if (size_t(count) != voices.size()) {
            voices.clear();
            for (int i = 0; i < count; ++i)
                voices.push_back(createVoice());
        }
    }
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
        if (settings.integer(PlaybackMode) != 0) {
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
        envelope->attack = settings.number(Attack);
        envelope->release = settings.number(Release);
        const int velocity = instrument_notes::mixedVelocity(note->velocity, settings.number(VelocityOpacity));
        auto played = std::make_shared<Note>(note->noteNumber, velocity, note->trigger);
        envelope->setNote(played);
        voice->reset();
        voice->note = played;
        voice->envelope = envelope;
        voice->loop = settings.flag(Loop);
        voice->loopStart = settings.number(LoopStart);
        voice->loopLength = settings.number(LoopLength);
        voice->length = settings.number(Length);
        voice->loopOffset = 0.0f;
    }
}

std::shared_ptr<SimplerVoice> SimplerEngine::findVoice(const Note& note, const TransportState& transport)
{
    if (voices.empty())
        return nullptr;
    if (settings.integer(Retrigger) > 0)
        for (const auto& voice : voices)
            if (voice->note && voice->note->noteNumber == note.noteNumber)
                return voice;
    for (const auto& voice : voices)
        if (!voice->note || !voice->envelope || voice->envelope->isFinished(transport))
            return voice;
    return voices.back();
}
