/*
 * Turns incoming notes into playback state and answers which movie frame that state calls for. In
 * playback mode 0 handleNotes fills the voices, in the others the pair currentNote and
 * releaseNote. The frame methods combine that state with the settings, the region and the loaded
 * movie's values, and leave the arithmetic to simpler_frames. settingChanged has to deliver the
 * voice count before a note can sound in mode 0, because the voices are made there.
 */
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

// The loop and its offset keep their old values here; handleNotes sets both when it starts the
// next note.
void SimplerVoice::reset()
{
    note.reset();
    envelope.reset();
}

bool SimplerVoice::isActive(const TransportState& now) const { return note && envelope && !envelope->isFinished(now); }

using namespace simpler_settings;

// No voices are made here: settingChanged calls the virtual createVoice and the pure virtual
// setRegion, which cannot reach the concrete engine from a base constructor.
SimplerEngine::SimplerEngine(Simpler* sampler, const plugin_params::ParameterSet& settings)
    : sampler(sampler), settings(settings)
{
}

std::shared_ptr<SimplerVoice> SimplerEngine::createVoice() { return std::make_shared<SimplerVoice>(sampler); }

std::shared_ptr<SimplerAsset> SimplerEngine::getAsset() const { return sampler ? sampler->getAsset() : nullptr; }

SimplerMovie SimplerEngine::movie() const
{
    const auto asset = getAsset();
    // An asset still loading gives a default SimplerMovie, since its values mean nothing until
    // then.
    if (!asset || !asset->isLoaded())
        return {};
    return {asset->getFrameRate(), asset->getFrameCount(), asset->getDuration()};
}

int SimplerEngine::blending() const { return settings.integer(Blending) != 0 ? 1 : 0; }

void SimplerEngine::settingChanged(size_t entry)
{
    if (entry == Region) {
        const int first = settings.integer(Region, 0);
        // The start moves down by one and stays at 0 or above: 5 gives 4, while 1 and 0 both give
        // 0. The end is taken as sent.
        const SimplerRegion wanted{first <= 0 ? 0 : first - 1, settings.integer(Region, 1)};
        if (wanted.start != region.start || wanted.end != region.end) {
            region = wanted;
            setRegion(region);
        }
    } else if (entry == Voices) {
        const int count = settings.integer(Voices);
        // A changed count drops the old voices with their sounding notes; an equal count leaves
        // them playing.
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
    // Starts at 3, none and 7 end up as 7, 3, none. findVoice relies on this order when it takes
    // the last voice.
    std::stable_sort(voices.begin(), voices.end(), [&](const auto& a, const auto& b) {
        if (!a->note)
            return false;
        return !b->note || started(*a) > started(*b);
    });
    for (const auto& received : notes) {
        if (!received || !instrument_notes::isMidiNote(received->noteNumber) || received->velocity < 0)
            continue;
        const auto note = instrument_notes::datedNote(received, transport);
        if (settings.integer(PlaybackMode) != 0) {
            instrument_notes::followLatest(note, currentNote, releaseNote);
            continue;
        }
        // The release goes to each unfinished voice with this number, since without Retrigger one
        // number can sound in several. Those voices keep the note they started with.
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
        // Has to come before the assignments, as it clears the note and the envelope.
        voice->reset();
        voice->note = played;
        voice->envelope = envelope;
        voice->loop = simplerPlayback(settings).loop;
        voice->loopOffset = 0.0f;
    }
}

std::shared_ptr<SimplerVoice> SimplerEngine::findVoice(const Note& note, const TransportState& transport)
{
    if (voices.empty())
        return nullptr;
    // With Retrigger a number takes its own voice again, even when another voice is free.
    if (settings.integer(Retrigger) > 0)
        for (const auto& voice : voices)
            if (voice->note && voice->note->noteNumber == note.noteNumber)
                return voice;
    for (const auto& voice : voices)
        if (!voice->note || !voice->envelope || voice->envelope->isFinished(transport))
            return voice;
    // Every voice is still sounding, so the last gives way: it held the oldest note when
    // handleNotes sorted.
    return voices.back();
}

SimplerFrame SimplerEngine::singleFrame(const TransportState& transport) const
{
    if (!currentNote)
        return {};
    return simpler_frames::single(simplerPlayback(settings), movie(), region, *currentNote, releaseNote.get(), transport);
}

SimplerFrame SimplerEngine::sliceFrame(const TransportState& transport) const
{
    if (!currentNote)
        return {};
    return simpler_frames::slice(simplerPlayback(settings), movie(), region, *currentNote, releaseNote.get(), transport);
}

SimplerFrame SimplerEngine::latestNoteFrame(const TransportState& transport) const
{
    if (!currentNote)
        return {};
    return simpler_frames::latestNote(simplerPlayback(settings), movie(), region, *currentNote, releaseNote.get(),
                                      transport);
}

// Uses the loop stored in the voice, so the points can differ from the current settings while an
// older note sounds.
SimplerLoopPoints SimplerEngine::loopPoints(const SimplerVoice& voice) const
{
    return simpler_frames::loopPoints(movie(), region, voice.loop);
}

// The voice is not const because its loop and offset are playback state that changes at a wrap.
SimplerFrame SimplerEngine::voiceFrame(SimplerVoice& voice, const TransportState& transport) const
{
    if (!voice.note || !voice.envelope)
        return {};
    return simpler_frames::voice(simplerPlayback(settings), movie(), region, *voice.note,
                                 voice.envelope->getValue(transport), voice.loop, voice.loopOffset, transport);
}
