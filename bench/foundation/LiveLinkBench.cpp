// A refresh of a large set over loopback at the pace of a fast script: 200
// tracks, 2,000 clips and 20,000 device parameters, about 200,000 datagrams
// a second (per_second:0 sends as fast as the system takes them). Reports how many messages arrived and were applied (read back
// from the model), and the message thread's CPU time (dispatch, hand-over and
// Connection::update) against the time the messages took to arrive.
#include "bench/Interleaved.h"
#include "foundation/Connection.h"
#include "foundation/LiveEngineBase.h"
#include "foundation/live/LiveState.h"
#include "platform/net/OscDatagram.h"
#include "tests/support/OscTestPeer.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <ctime>
#include <thread>

using namespace kestrava::foundation;
using testing_support::OscArg;
using testing_support::OscMessage;

namespace {

// Ids are dense inside four separate ranges: tracks 1000 to 1199, devices 100000 to 100999, slots
// 200000 to 201999 and clips 300000 to 301999. buildSet forms them from these bases and
// countApplied looks them up the same way, so a count that grows must not push one range into the
// next.
constexpr int trackCount = 200;
constexpr int devicesPerTrack = 5;
constexpr int paramsPerDevice = 20;
constexpr int clipsPerTrack = 10;
constexpr int trackBase = 1000, deviceBase = 100000, slotBase = 200000, clipBase = 300000;

OscArg i(int32_t v) { return OscArg::int32(v); }
OscArg f(float v) { return OscArg::float32(v); }
OscArg s(std::string v) { return OscArg::string(std::move(v)); }

// Lays out the arguments shared by the song's objects: two floats, the id, the property name, then
// the values. object(1000, "mute", {i(0)}) gives 1.0, 0.0, 1000, "mute", 0. Messages to
// /kestrava/device don't use it, because class and role start with 2.0 and parameters have a
// single float before the id.
std::vector<OscArg> object(int id, const std::string& property, std::vector<OscArg> values)
{
    std::vector<OscArg> args{f(1.0f), f(0.0f), i(id), s(property)};
    args.insert(args.end(), values.begin(), values.end());
    return args;
}

// Holds one encoded datagram per message, so datagrams.size() is also the message count that
// countApplied is measured against. Encoding is finished before a run starts and costs the sender
// nothing.
struct SetMessages {
    std::vector<std::vector<uint8_t>> datagrams;
    void add(const std::string& address, std::vector<OscArg> args)
    {
        datagrams.push_back(testing_support::encodeMessage(OscMessage{address, std::move(args)}));
    }
};

// Values are derived from ids so that the model can be checked message by message.
float trackVolume(int t) { return float(t % 85) / 100.0f; }
// The product stays below 2^24, so the integer converts to float exactly, and neighbouring
// parameters differ by more than a float's step at this size: device 100000 gets 3100.0 for
// parameter 0 and about 3100.001 for parameter 1. The factor 31 exceeds the 20 parameters of a
// device in buildSet, so no two parameters of that set share a value.
float paramValue(int d, int p) { return float(d * 31 + p) * 0.001f; }
std::string clipPath(int c) { return "/media/clip" + std::to_string(c) + ".mov"; }

// Builds 42,402 messages: two for the song, then 212 for each of 200 tracks (7 of its own, 5
// devices of 23 and 10 clips of 9). Lists of ids go out before the messages about the objects they
// name: tracks first, then a track's slots and devices, then their properties. A message added
// here needs a matching check in countApplied, or a run can never reach the full count and ends by
// its time limit.
SetMessages buildSet()
{
    SetMessages set;
    std::vector<OscArg> trackIds;
    for (int t = 0; t < trackCount; ++t)
        trackIds.push_back(i(trackBase + t));
    std::vector<OscArg> song{f(1.0f), f(0.0f), s("tracks")};
    song.insert(song.end(), trackIds.begin(), trackIds.end());
    set.add("/kestrava/song", song);
    set.add("/kestrava/song", {f(1.0f), f(0.0f), s("tempo"), f(124.0f), f(0.0f)});

    for (int t = 0; t < trackCount; ++t) {
        const int track = trackBase + t;
        set.add("/kestrava/track", object(track, "name", {s("Track " + std::to_string(t))}));
        set.add("/kestrava/track", object(track, "volume", {f(trackVolume(t))}));
        set.add("/kestrava/track", object(track, "mute", {i(t % 2)}));
        // The send index wraps at 16, so track 17 sets send 1. countApplied reads back that one
        // send only.
        set.add("/kestrava/track", object(track, "send", {i(t % 16), f(0.5f)}));
        set.add("/kestrava/track", object(track, "output_routing_type", {i(0), i(t % 7)}));
        std::vector<OscArg> slots;
        for (int c = 0; c < clipsPerTrack; ++c)
            slots.push_back(i(slotBase + t * clipsPerTrack + c));
        set.add("/kestrava/track", object(track, "clip_slots", slots));
        std::vector<OscArg> devices;
        for (int d = 0; d < devicesPerTrack; ++d)
            devices.push_back(i(deviceBase + t * devicesPerTrack + d));
        set.add("/kestrava/chain", object(track, "devices", devices));

        for (int d = 0; d < devicesPerTrack; ++d) {
            // Track 3, device 2 becomes 100000 + 3 * 5 + 2 = 100017.
            const int device = deviceBase + t * devicesPerTrack + d;
            set.add("/kestrava/native_device", object(device, "is_active", {i(1)}));
            set.add("/kestrava/device", {f(2.0f), f(0.0f), i(device), s("class"), s("Blur")});
            set.add("/kestrava/device", {f(2.0f), f(0.0f), i(device), s("role"), s("effect")});
            for (int p = 0; p < paramsPerDevice; ++p)
                set.add("/kestrava/device", {f(0.0f), i(device), s("params"), s("param" + std::to_string(p)),
                                             f(paramValue(device, p))});
        }
        for (int c = 0; c < clipsPerTrack; ++c) {
            // A clip has the same offset as its slot: track 3, position 4 gives slot 200034 and
            // clip 300034. countApplied relies on this to get the position back from the clip's
            // id.
            const int clip = clipBase + t * clipsPerTrack + c;
            set.add("/kestrava/clip_slot", object(slotBase + t * clipsPerTrack + c, "clip", {i(clip)}));
            set.add("/kestrava/clip", object(clip, "name", {s("Clip " + std::to_string(c))}));
            set.add("/kestrava/clip", object(clip, "file_path", {s(clipPath(clip))}));
            set.add("/kestrava/clip", object(clip, "start_time", {f(float(c))}));
            set.add("/kestrava/clip", object(clip, "loop_start", {f(1.0f)}));
            set.add("/kestrava/clip", object(clip, "loop_end", {f(float(c + 4))}));
            set.add("/kestrava/clip", object(clip, "looping", {i(1)}));
            set.add("/kestrava/clip", object(clip, "warping", {i(1)}));
            set.add("/kestrava/clip", object(clip, "warp_markers", {f(0.0f), f(0.0f), f(2.0f), f(4.0f)}));
        }
    }
    return set;
}

// How many of the set's messages show in the model (same counting as buildSet).
size_t countApplied(const live::LiveState& state)
{
    // Each comparison adds 0 or 1 and stands for one message of buildSet. The sum must not exceed
    // the number of messages, because the caller subtracts it from that number in unsigned
    // arithmetic.
    size_t applied = 0;
    applied += state.tracks.size() == size_t(trackCount);
    applied += state.getTempo() == 124.0f;
    for (int t = 0; t < trackCount; ++t) {
        auto track = state.findTrack(trackBase + t);
        // Without its track, none of the 212 messages below it can be counted.
        if (track == nullptr)
            continue;
        applied += track->name == "Track " + juce::String(t);
        applied += track->getVolume() == trackVolume(t);
        applied += track->muted == (t % 2 == 1);
        applied += track->sends[size_t(t % 16)] == 0.5f;
        applied += track->outputRoutingType == t % 7;
        applied += track->clipSlots.size() == size_t(clipsPerTrack);
        const auto& devices = track->deviceChain->devices;
        applied += devices.size() == size_t(devicesPerTrack);
        for (const auto& device : devices) {
            applied += device->isActive;
            applied += device->deviceClass == "Blur";
            applied += device->role == live::DeviceRole::Effect;
            // Values are matched by position, not by name, so entry p has to be "param" + p. The
            // second bound keeps the index inside a device that has received only some of its
            // parameters. The -1.0f can't pass for a match, since paramValue is positive for these
            // ids.
            for (int p = 0; p < paramsPerDevice && p < int(device->params.size()); ++p)
                applied += device->params[size_t(p)]->getFloat(0, -1.0f) == paramValue(int(device->id), p);
        }
        for (const auto& slot : track->clipSlots) {
            if (slot->clip == nullptr)
                continue;
            const auto& clip = *slot->clip;
            // Clip 300034 gives 34 % 10 = 4, the c it was built with.
            const int c = int(clip.id - clipBase) % clipsPerTrack;
            applied += 1; // the slot's clip
            applied += clip.name == "Clip " + std::to_string(c);
            applied += clip.filePath == clipPath(int(clip.id));
            applied += clip.startTime == float(c);
            applied += clip.getLoopStart() == 1.0f;
            applied += clip.getLoopEnd() == float(c + 4);
            applied += clip.looping;
            applied += clip.isWarping();
            applied += clip.hasWarpMarkers();
        }
    }
    return applied;
}

// The clock counts only the CPU time of the calling thread, so neither the sending thread's work
// nor time spent asleep is included. Only the difference between two readings on the same thread
// has a meaning.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The empty callbacks keep listener work out of the measured updates.
struct NoListener : LiveStateChangedListener {
    void liveStateReset() override {}
    void liveShutdown() override {}
    void trackNamesChanged() override {}
};

// Where the link sends: the surface and both device ports, so that its
// registrations and status messages land somewhere harmless.
struct Peers {
    // Reads the ports from the peers' own sockets, so the peers have to be built before an engine
    // that uses this configuration and stay alive as long as it does.
    LinkConfig config(int receivePortBase) const
    {
        LinkConfig c;
        c.receivePortBase = receivePortBase;
        c.surfacePort = surface.port();
        c.devicePortA = deviceA.port();
        c.devicePortB = deviceB.port();
        return c;
    }
    testing_support::OscTestPeer surface, deviceA, deviceB;
};

// Each run builds an engine, lets a second thread send the set while this thread plays the message
// thread in short frames, and reports the time up to the last update that changed the count.
// range(0) is the pace in messages a second: at 200,000, the 42,402 messages take about 0.21 s to
// send.
void BM_RefreshOfALargeSetOverLoopback(benchmark::State& bench)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messages = juce::MessageManager::getInstance();
    messages->setCurrentThreadAsMessageThread();
    const SetMessages set = buildSet();
    const double rate = double(bench.range(0));

    testing_support::OscTestPeer sender;
    Peers peers;
    const LinkConfig config = peers.config(sender.port() + 1);
    NoListener listener;

    // The counters taken from applied, sent, arrivalSeconds and updateSeconds show the last run
    // only. lostMost and the two vectors of shares gather over all runs.
    size_t applied = 0, sent = 0, lostMost = 0;
    double arrivalSeconds = 0, applyCpuSeconds = 0, updateSeconds = 0;
    // Per run: the machine is shared, so the spread is reported too.
    std::vector<double> updateShares, cpuShares;
    for (auto _ : bench) {
        LiveEngineBase engine(config, {0, 1});
        Connection& link = *LiveEngineBase::getConnection();
        link.update(&listener); // registration and status out of the way

        const auto start = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        // The thread uses done, link and the set by reference, so it has to be joined before this
        // iteration's scope ends. sent is a plain variable that is read only after the join.
        std::thread script([&] {
            // The destination is the port the link reports as bound, not the base port from the
            // configuration.
            sent = sender.sendPaced(uint16_t(link.getBoundPort()), set.datagrams, rate);
            done = true;
        });
        // Frames about every 4 ms until everything is in the model, or 3 s
        // without progress. The message thread's CPU time is summed over the
        // dispatch (hand-over) and update steps only, not the model checks.
        updateSeconds = 0;
        applyCpuSeconds = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        size_t lastApplied = 0;
        std::chrono::steady_clock::time_point lastApply = start;
        for (;;) {
            const double cpu0 = threadCpuSeconds();
            messages->runDispatchLoopUntil(4);
            const double cpu1 = threadCpuSeconds();
            const auto t0 = std::chrono::steady_clock::now();
            link.update(&listener);
            const auto t1 = std::chrono::steady_clock::now();
            // The sum reduces to the time since cpu0, so it covers both the dispatch and the
            // update. It is read before countApplied runs, which keeps the model check out of it.
            applyCpuSeconds += threadCpuSeconds() - cpu1 + (cpu1 - cpu0);
            updateSeconds += std::chrono::duration<double>(t1 - t0).count();
            // While the script still sends, frames only dispatch and update. Walking the whole
            // model here would delay the next dispatch and disturb what is being measured.
            if (!done)
                continue;
            applied = countApplied(*link.getLiveState());
            if (applied != lastApplied) {
                // t1 was taken right after the update, before the model was walked, so the check
                // that finds the last change doesn't lengthen the arrival time.
                lastApplied = applied;
                lastProgress = lastApply = t1;
            }
            // Lost datagrams never arrive, so the full count alone can't end the loop. The 3 s of
            // waiting stay out of arrivalSeconds, because lastApply keeps the time of the last
            // change.
            if (applied >= set.datagrams.size() || t1 - lastProgress > std::chrono::seconds(3))
                break;
        }
        script.join();
        arrivalSeconds = std::chrono::duration<double>(lastApply - start).count();
        bench.SetIterationTime(arrivalSeconds);
        lostMost = std::max(lostMost, set.datagrams.size() - applied);
        // Shares are percentages of the arrival time: 0.02 s of updates during an arrival of 0.25
        // s is 8.
        updateShares.push_back(100.0 * updateSeconds / arrivalSeconds);
        cpuShares.push_back(100.0 * applyCpuSeconds / arrivalSeconds);
    }
    const auto mean = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); };
    bench.counters["messages"] = double(set.datagrams.size());
    bench.counters["sent"] = double(sent);
    bench.counters["applied"] = double(applied);
    bench.counters["lost_worst"] = double(lostMost);
    bench.counters["arrival_s"] = arrivalSeconds;
    bench.counters["update_s"] = updateSeconds;
    bench.counters["update_%_mean"] = mean(updateShares);
    bench.counters["update_%_min"] = *std::min_element(updateShares.begin(), updateShares.end());
    bench.counters["msg_thread_cpu_%_mean"] = mean(cpuShares);
}

// A link whose updates apply a whole set queued at once (decoded as the
// socket decodes it); only Connection::update is timed.
struct QueuedLink {
    QueuedLink() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    // Decodes and queues the whole set while the timer is paused, then times the one update that
    // applies it. Messages go straight into oscMessageReceived without a socket, so none can be
    // lost on the way, and the reset at the top keeps one iteration's model from carrying over
    // into the next.
    void applyEachIteration(benchmark::State& bench, const SetMessages& set)
    {
        for (auto _ : bench) {
            bench.PauseTiming();
            link.resetLiveState();
            platform::OscAddressCache addresses;
            for (const auto& d : set.datagrams)
                link.oscMessageReceived(
                    platform::decodeOscDatagram(reinterpret_cast<const char*>(d.data()), d.size(), &addresses)->message);
            bench.ResumeTiming();
            link.update(&listener);
        }
    }

    // The order of these members matters. JUCE has to be running first, the engine's configuration
    // needs the ports of probe and peers, and link is fetched once the engine exists. Destruction
    // runs in reverse, so the engine goes before the peers and JUCE.
    juce::ScopedJuceInitialiser_GUI juce;
    testing_support::OscTestPeer probe;
    Peers peers;
    NoListener listener;
    LiveEngineBase engine{peers.config(probe.port() + 1), {0, 1}};
    Connection& link = *LiveEngineBase::getConnection();
};

// The set of the loopback benchmark: the cost of Connection::update alone.
void BM_ApplyQueuedSet(benchmark::State& bench)
{
    QueuedLink queued;
    const SetMessages set = buildSet();
    queued.applyEachIteration(bench, set);
    bench.counters["messages"] = double(set.datagrams.size());
}

// 20,000 parameter messages, spread over devices of 20 to 5,000 parameters
// each: the cost per message must not grow with the size of one device.
void BM_ApplyParametersByDeviceSize(benchmark::State& bench)
{
    QueuedLink queued;
    const int perDevice = int(bench.range(0));
    // The registered sizes 20, 200 and 5,000 give 1,000, 100 and 4 devices. They divide 20,000
    // evenly, which keeps the number of parameter messages equal between the cases.
    const int devices = 20000 / perDevice;
    SetMessages set;
    set.add("/kestrava/song", {f(1.0f), f(0.0f), s("tracks"), i(trackBase)});
    std::vector<OscArg> chain;
    for (int d = 0; d < devices; ++d)
        chain.push_back(i(deviceBase + d));
    set.add("/kestrava/chain", object(trackBase, "devices", chain));
    // Leaves out the track list and the device chain, two messages that the timed update also
    // applies.
    const size_t paramMessages = size_t(devices) * size_t(perDevice);
    for (int d = 0; d < devices; ++d)
        for (int p = 0; p < perDevice; ++p)
            set.add("/kestrava/device", {f(0.0f), i(deviceBase + d), s("params"), s("param" + std::to_string(p)),
                                         f(paramValue(deviceBase + d, p))});

    queued.applyEachIteration(bench, set);
    const auto track = queued.link.getLiveState()->findTrack(trackBase);
    // A sample from the end of the set, to be compared with params_per_device. It is 0 when the
    // track or its devices are absent.
    bench.counters["applied_last_device"] =
        track && !track->deviceChain->devices.empty() ? double(track->deviceChain->devices.back()->params.size()) : 0.0;
    bench.counters["per_param_message"] =
        benchmark::Counter(double(paramMessages) * double(bench.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ApplyParametersByDeviceSize)->ArgName("params_per_device")->Arg(20)->Arg(200)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyQueuedSet)->Unit(benchmark::kMillisecond);
// Manual time makes the result the arrival time passed to SetIterationTime, not the length of the
// whole loop body with its set-up and waiting. The count is fixed at 8 because a run that loses
// messages lasts at least 3 s longer.
BENCHMARK(BM_RefreshOfALargeSetOverLoopback)->ArgName("per_second")->Arg(200000)->Arg(0)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

LW_BENCHMARK_MAIN()
