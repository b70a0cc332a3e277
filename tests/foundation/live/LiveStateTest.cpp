/*
 * Covers the state that owns tracks, chains, devices, clips and clip slots, all made on demand and
 * cached by id. Lists and other holders keep objects alive; the caches hold sticky weak pointers,
 * which let go of an unheld object once updateAll has seen more than 10 seconds pass. On top of
 * this structure the tests check the guards against racks that contain themselves, the search for
 * the arbiter, and the list of status devices. Time moves only through the values passed to
 * updateAll, so their order and spacing matter.
 */
#include "foundation/live/LiveState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kestrava::foundation::live;
using kestrava::foundation::StickyWeakPointerBase;

namespace {
template <typename T>
std::vector<int64_t> idsOf(const std::vector<std::shared_ptr<T>>& objects)
{
    std::vector<int64_t> ids;
    for (const auto& object : objects)
        ids.push_back(object->id);
    return ids;
}

// Template deduction does not look through a conversion, so a watched list needs its own overload,
// which unwraps it with read().
template <typename T>
std::vector<int64_t> idsOf(const kestrava::foundation::live::Watched<std::vector<std::shared_ptr<T>>>& objects)
{
    return idsOf(objects.read());
}

template <typename T>
bool cached(const std::map<uint64_t, kestrava::foundation::StickyWeakPointer<T>>& cache, int64_t id)
{
    // This asks for the key and not for a live object, so it stays true after the object has been
    // released.
    return cache.count(static_cast<uint64_t>(id)) != 0;
}
} // namespace

TEST(LiveStateLists, EndAtTheFirstIdZero)
{
    // One row per list setter: how to set the list, how to read back its ids, and how to tell
    // whether an id was ever created in the matching cache.
    struct Setter {
        const char* name;
        std::function<void(LiveState&, const std::vector<int64_t>&)> set;
        std::function<std::vector<int64_t>(LiveState&)> listed;
        std::function<bool(LiveState&, int64_t)> created;
    };
    // Where a list needs an owner, it gets id 1000, well away from the ids under test. Asking for
    // 1000 again returns the same owner, so set and listed see one object.
    const Setter setters[] = {
        {"tracks", [](LiveState& s, const auto& ids) { s.setTracks(ids); },
         [](LiveState& s) { return idsOf(s.tracks); }, [](LiveState& s, int64_t id) { return cached(s.tracksCache, id); }},
        {"return tracks", [](LiveState& s, const auto& ids) { s.setReturnTracks(ids); },
         [](LiveState& s) { return idsOf(s.returnTracks); },
         [](LiveState& s, int64_t id) { return cached(s.tracksCache, id); }},
        {"clip slots", [](LiveState& s, const auto& ids) { s.setTrackClipSlots(*s.getOrCreateTrack(1000), ids); },
         [](LiveState& s) { return idsOf(s.getOrCreateTrack(1000)->clipSlots); },
         [](LiveState& s, int64_t id) { return cached(s.clipSlotCache, id); }},
        {"arrangement clips",
         [](LiveState& s, const auto& ids) { s.setTrackArrangementClips(*s.getOrCreateTrack(1000), ids); },
         [](LiveState& s) { return idsOf(s.getOrCreateTrack(1000)->arrangementClips); },
         [](LiveState& s, int64_t id) { return cached(s.clipCache, id); }},
        {"chain devices", [](LiveState& s, const auto& ids) { s.setChainDevices(*s.getOrCreateChain(1000), ids); },
         [](LiveState& s) { return idsOf(s.getOrCreateChain(1000)->devices); },
         [](LiveState& s, int64_t id) { return cached(s.deviceCache, id); }},
        {"device chains", [](LiveState& s, const auto& ids) { s.setDeviceChains(*s.getOrCreateDevice(1000), ids); },
         [](LiveState& s) { return idsOf(s.getOrCreateDevice(1000)->chains); },
         [](LiveState& s, int64_t id) { return cached(s.chainCache, id); }},
    };
    // A 0 ends the list, so 5, 9, 0, 7 gives 5, 9 and a leading 0 gives an empty list. Negative
    // ids are ordinary ids.
    const struct {
        std::vector<int64_t> ids;
        std::vector<int64_t> listed;
    } lists[] = {
        {{5, 9, 0, 7}, {5, 9}},
        {{0, 5}, {}},
        {{}, {}},
        {{-3, 5}, {-3, 5}},
    };
    for (const Setter& setter : setters) {
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string(setter.name) + " of " + ::testing::PrintToString(list.ids));
            // Each combination gets a new state, since a cache entry left by another list could
            // hide or fake a creation.
            LiveState state;
            // A filled list comes first, so an empty result proves that the second call replaced
            // it and did not simply leave it untouched.
            setter.set(state, {1, 2});
            setter.set(state, list.ids);
            EXPECT_EQ(setter.listed(state), list.listed);
            EXPECT_FALSE(setter.created(state, 7)) << "ids after a 0 are not created";
        }
    }
}

TEST(LiveStateLists, ReturnAndMasterTracksAreMarked)
{
    LiveState state;
    state.setTracks({1, 2});
    // Track 2 is in both lists. It becomes a return track here, and listing it again as a normal
    // track below does not change that.
    state.setReturnTracks({2, 3});
    state.setMasterTrack(4);
    EXPECT_EQ(state.getOrCreateTrack(1)->type, TrackType::NotSet);
    EXPECT_EQ(state.getOrCreateTrack(2)->type, TrackType::Return);
    EXPECT_EQ(state.getOrCreateTrack(3)->type, TrackType::Return);
    EXPECT_EQ(state.masterTrack->type, TrackType::Master);
    state.setTracks({2});
    EXPECT_EQ(state.getOrCreateTrack(2)->type, TrackType::Return) << "a track list leaves types alone";
}

TEST(LiveStateLists, ClipSlotTakesAnyClipIdAndClears)
{
    LiveState state;
    auto slot = state.getOrCreateClipSlot(3);
    // Here 0 is a clip id like any other, not an end mark as in the lists. Emptying a slot
    // therefore takes the separate clear call.
    state.setClipSlotClip(*slot, 0);
    ASSERT_TRUE(slot->hasClip());
    EXPECT_EQ(slot->clip, state.getOrCreateClip(0));
    state.clearClipSlotClip(*slot);
    EXPECT_FALSE(slot->hasClip());
}

TEST(LiveStateCaches, GetOrCreateReturnsTheSameObjectPerKindAndId)
{
    LiveState state;
    auto track = state.getOrCreateTrack(7);
    track->name = "Bass";
    EXPECT_EQ(state.getOrCreateTrack(7), track);
    EXPECT_EQ(state.getOrCreateTrack(7)->name, "Bass") << "nothing is reset";
    EXPECT_EQ(state.findTrack(7), track);
    EXPECT_EQ(state.findTrack(8), nullptr);

    ASSERT_NE(track->deviceChain, nullptr);
    // Making a track also makes its chain, under the same id but in the chain cache. That is why a
    // track, a device, a clip and a slot can all carry id 7 without clashing.
    EXPECT_EQ(track->deviceChain->id, 7);
    EXPECT_EQ(state.getOrCreateChain(7), track->deviceChain) << "a track's chain carries its id";
    EXPECT_EQ(state.getOrCreateDevice(7)->id, 7) << "each kind has its own cache";
    EXPECT_EQ(state.getOrCreateClip(7)->id, 7);
    EXPECT_EQ(state.getOrCreateClipSlot(7)->id, 7);

    state.getOrCreateTrack(-1);
    // As an unsigned key, -1 becomes the largest 64-bit value, so it sorts last in the map and not
    // first.
    EXPECT_EQ(state.tracksCache.rbegin()->first, static_cast<uint64_t>(-1)) << "keys order as unsigned";
}

TEST(LiveStateCaches, ReleaseUnheldObjectsAndRefillThemOnANewMention)
{
    LiveState state;
    state.setTracks({1});
    state.getOrCreateTrack(2)->name = "gone";
    // Weak pointers, because a strong one would count as a holder and keep the track from being
    // released.
    std::weak_ptr<Track> released = state.getOrCreateTrack(2);
    std::weak_ptr<Chain> releasedChain = state.getOrCreateTrack(2)->deviceChain.read();

    // The first pass finds track 2 without a holder and starts its count. At 510.0 exactly 10 s
    // have passed, which is not enough; at 510.5 it is 10.5 s and the track goes. Looking it up
    // with findTrack in between does not restart the count.
    StickyWeakPointerBase::updateAll(500.0);
    StickyWeakPointerBase::updateAll(510.0);
    EXPECT_NE(state.findTrack(2), nullptr) << "not yet more than 10 s";
    StickyWeakPointerBase::updateAll(510.5);
    EXPECT_EQ(state.findTrack(2), nullptr);
    EXPECT_TRUE(released.expired());
    // The track held its chain until the pass at 510.5, so the chain's own 10 s can only start
    // after that. From 510.6 to 521.0 is 10.4 s.
    StickyWeakPointerBase::updateAll(510.6); // the chain lost its last holder with the track
    StickyWeakPointerBase::updateAll(521.0);
    EXPECT_TRUE(releasedChain.expired());
    EXPECT_NE(state.findTrack(1), nullptr) << "a listed track is never released";
    EXPECT_TRUE(cached(state.tracksCache, 2)) << "the key stays";

    auto fresh = state.getOrCreateTrack(2);
    EXPECT_EQ(fresh->name, "not set") << "a fresh object with default fields";
    EXPECT_NE(fresh->deviceChain, nullptr);
    // While fresh is held the entry cannot run out, so it must be dropped before the timing
    // starts.
    fresh.reset();
    // Counting from the first release would end the new object at once. Its count starts at 530.0
    // instead: 9 s at 539.0 keeps it, 10.5 s at 540.5 releases it.
    StickyWeakPointerBase::updateAll(530.0);
    StickyWeakPointerBase::updateAll(539.0);
    EXPECT_NE(state.findTrack(2), nullptr) << "a refilled entry counts its 10 s anew";
    StickyWeakPointerBase::updateAll(540.5);
    EXPECT_EQ(state.findTrack(2), nullptr);
}

TEST(LiveStateRacks, RefusesListsThatWouldMakeARackContainItself)
{
    // Declared outside the block so that they can be checked after the state and all local handles
    // are gone. Racks and chains hold each other by shared pointer, so a loop would keep them
    // alive past that point.
    std::weak_ptr<Chain> chainLeft;
    std::weak_ptr<Device> rackLeft;
    {
        LiveState state;
        state.setTracks({1});
        auto trackChain = state.getOrCreateTrack(1)->deviceChain;
        state.setChainDevices(*trackChain, {10});
        auto rack = state.getOrCreateDevice(10);
        rack->isRack = true;
        state.setDeviceChains(*rack, {20});
        auto inner = state.getOrCreateChain(20);
        state.setChainDevices(*inner, {30, 10, 31}); // 10 is the rack itself
        // Only the offending id is left out. Unlike a 0, it does not end the list, so 31 after it
        // is still taken.
        EXPECT_EQ(idsOf(inner->devices), (std::vector<int64_t>{30, 31}));

        // The loop here would be one step longer: chain 1 holds device 10, and device 10 would
        // hold chain 1. Chain 20 in the same list is kept.
        state.setDeviceChains(*rack, {20, 1}); // chain 1 holds the rack
        EXPECT_EQ(idsOf(rack->chains), (std::vector<int64_t>{20}));

        auto nested = state.getOrCreateDevice(31);
        // Device 31 is not a rack yet, but giving it chain 20 would still close a loop, so its
        // list stays empty.
        state.setDeviceChains(*nested, {20}); // 31 sits in chain 20
        EXPECT_TRUE(nested->chains.empty());

        auto video = state.getOrCreateDevice(30);
        video->isVideoDevice = video->isActive = true;
        // The search runs from track 1 through chain 1, rack 10 and chain 20 to device 30, which
        // shows that the refusals left the valid part of the tree usable.
        state.updateArbiter();
        EXPECT_EQ(state.arbiterId, 30);
        chainLeft = inner;
        rackLeft = rack;
    }
    EXPECT_TRUE(chainLeft.expired()) << "no loop keeps the set alive";
    EXPECT_TRUE(rackLeft.expired());
}

TEST(LiveStateRacks, ArbiterSearchSurvivesALoopMadeBehindTheSettersBack)
{
    LiveState state;
    state.setTracks({1});
    auto chain = state.getOrCreateTrack(1)->deviceChain;
    auto rack = state.getOrCreateDevice(10);
    rack->isRack = true;
    // Writing the fields directly skips the check that the setters make, so this really builds a
    // loop. The search must still end, and finds no candidate.
    rack->chains = {chain};
    chain->devices = {rack};
    state.updateArbiter();
    EXPECT_EQ(state.arbiterId, 0);
    // Breaks the loop of shared pointers, which would otherwise keep the chain and the rack alive
    // after the test.
    chain->devices.clear();
}

TEST(LiveStateArbiter, IsTheFirstActiveVideoDeviceOfTheTracksDepthFirst)
{
    // The flags to give one device of the fixed tree; devices that a case does not name keep their
    // defaults.
    struct Spec {
        int64_t id;
        bool video, active;
    };
    // Track 1: rack 10 holding chains 20 (device 21) and 22 (device 23), then
    // device 11. Track 2: device 12. Return track 3: device 13. Master 4: device 14.
    const struct {
        // A candidate needs both flags, and depth-first order decides between several. With 21, 23
        // and 11 all set, 21 wins because rack 10 stands before device 11 and chain 20 before
        // chain 22. The result 0 means that there is none.
        const char* name;
        std::vector<Spec> devices;
        int64_t arbiter;
    } cases[] = {
        {"no video device", {}, 0},
        {"inactive video devices do not count", {{11, true, false}, {12, true, false}}, 0},
        {"active but not video", {{11, false, true}}, 0},
        {"inside a rack, first chain first", {{21, true, true}, {23, true, true}, {11, true, true}}, 21},
        {"second chain of the rack before the next device", {{23, true, true}, {11, true, true}}, 23},
        {"the rack itself is no candidate", {{10, true, true}, {11, true, true}}, 11},
        {"first track first", {{11, true, true}, {12, true, true}}, 11},
        {"a later track", {{12, true, true}}, 12},
        {"never on a return or the master", {{13, true, true}, {14, true, true}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveState state;
        state.setTracks({1, 2});
        state.setReturnTracks({3});
        state.setMasterTrack(4);
        state.setChainDevices(*state.getOrCreateChain(1), {10, 11});
        state.setChainDevices(*state.getOrCreateChain(2), {12});
        state.setChainDevices(*state.getOrCreateChain(3), {13});
        state.setChainDevices(*state.getOrCreateChain(4), {14});
        auto rack = state.getOrCreateDevice(10);
        rack->isRack = true;
        state.setDeviceChains(*rack, {20, 22});
        state.setChainDevices(*state.getOrCreateChain(20), {21});
        state.setChainDevices(*state.getOrCreateChain(22), {23});
        for (const Spec& spec : c.devices) {
            auto d = state.getOrCreateDevice(spec.id);
            d->isVideoDevice = spec.video;
            d->isActive = spec.active;
        }
        // arbiterId is recomputed by this call, so the flags have to be set before it.
        state.updateArbiter();
        EXPECT_EQ(state.arbiterId, c.arbiter);

        // Only isActive is cleared. The devices are still video devices, so the return to 0 shows
        // that the search depends on the present activity and not on an earlier result.
        for (const Spec& spec : c.devices)
            state.getOrCreateDevice(spec.id)->isActive = false;
        state.updateArbiter();
        EXPECT_EQ(state.arbiterId, 0) << "back to none";
    }
}

TEST(LiveStateNotes, ClearAllNotesEmptiesEveryDevice)
{
    LiveState state;
    for (int64_t id : {1, 2})
        state.getOrCreateDevice(id)->addNote(std::make_shared<Note>(60, 100, TransportState(4, 120, 0, true)));
    // Nothing but the cache refers to these two devices, so clearing has to go through the cache
    // and not only through the track lists. No updateAll runs in between, so the later lookup
    // returns the same devices.
    state.clearAllNotes();
    for (int64_t id : {1, 2})
        EXPECT_TRUE(state.getOrCreateDevice(id)->pendingNotes().empty());
}

TEST(LiveStateStatusDevices, FollowRoleWritesReleasesAndRefills)
{
    LiveState state;
    const auto statusIds = [&] { return idsOf(state.statusDevices()); };
    // The local pointer keeps device 3 alive through the timed passes below. Devices 4 and 5 have
    // no such holder.
    auto three = state.getOrCreateDevice(3);
    three->role = DeviceRole::Status;
    state.getOrCreateDevice(4)->role = DeviceRole::Effect;
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{3}));

    // The list was already asked for once, so a kept result must notice a role written later on a
    // device made later.
    state.getOrCreateDevice(5)->role = DeviceRole::Status; // after the ids were kept
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{3, 5}));
    three->role = DeviceRole::Effect;
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{5}));
    // Makes device 3 a status device again, so that the release of device 5 is the only change the
    // next check sees.
    three->role = DeviceRole::Status;

    // Device 5 has no holder: released after 10 s, with nothing else changing.
    StickyWeakPointerBase::updateAll(600.0);
    // 10.5 s after the first pass, device 5 is released. The list must drop it although no role
    // was written and no device was added.
    StickyWeakPointerBase::updateAll(610.5);
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{3}));
    EXPECT_TRUE(state.getOrCreateDevice(5)->role == DeviceRole::NotSet) << "refilled with default fields";
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{3}));
    // A refilled device is listed only once its role is written again; making it anew under the
    // old id does not bring the role back.
    state.getOrCreateDevice(5)->role = DeviceRole::Status;
    EXPECT_EQ(statusIds(), (std::vector<int64_t>{3, 5}));
}
