/*
 * Checks how a track's place in the set decides what is left of it in the mix: the crossfader
 * curves, the products of volume and crossfade gain along group outputs, the children of a group,
 * and silencing by muted groups. Each test builds a small LiveState by hand, links tracks through
 * their routing and grouping fields, and passes that state to the function under test. Tracks live
 * in the state by id, while their order is given separately with setTracks, and some of the
 * results depend on that order.
 */
#include "engine/TrackMix.h"

#include <gtest/gtest.h>

using namespace kestrava::foundation::live;

namespace {

// Crossfade assignments as plain ints, the form the curve takes, so a row can also hold a value
// outside the three.
constexpr int A = 0, None = 1, B = 2;

// At the centre the linear curve leaves both sides at 1 and then fades the side the crossfader
// moves away from: at -0.5, A keeps 1 and B gets 0.5. The equal-power curve already gives each
// side 0.5 at the centre.
TEST(CrossfadeCurve, LinearAndEqualPowerCurvesClampedToUnit)
{
    struct Case { bool equalPower; int assignment; float x; float gain; };
    const Case cases[] = {
        {false, A, 0, 1}, {false, B, 0, 1}, {false, None, 0, 1},
        {false, A, 1, 0}, {false, B, 1, 1},
        {false, A, -0.5f, 1}, {false, B, -0.5f, 0.5f},
        {true, A, 0, 0.5f}, {true, B, 0, 0.5f},
        {true, A, -1, 1}, {true, B, -1, 0}, {true, None, -1, 1}, {true, None, 0.3f, 1},
        {false, A, 3, 0}, {true, B, 5, 1}, {true, A, -7, 1}, // beyond the crossfader's travel
        {false, 9, 1, 1},                                    // an unknown assignment is not faded
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(crossfadeCurve(c.equalPower, c.assignment, c.x), c.gain)
            << c.equalPower << " " << c.assignment << " " << c.x;
}

// Tracks 1..n in the list; groups get type Group.
struct Set {
    LiveState state;
    // Creates the track on first use but does not list it; the tests pass the order to setTracks
    // themselves, and a return or master can stay out of it.
    std::shared_ptr<Track> track(int64_t id) { return state.getOrCreateTrack(id); }
    std::shared_ptr<Track> group(int64_t id)
    {
        auto t = track(id);
        t->type = TrackType::Group;
        return t;
    }
};

// The chain is leaf 3 to inner 2 to outer 1 to master 4, so the leaf's effective volume is 1.0 *
// 0.5 * 0.5 = 0.25.
TEST(GroupWalks, VolumesAndGainsMultiplyAlongGroupOutputs)
{
    Set set;
    auto outer = set.group(1);
    auto inner = set.group(2);
    auto leaf = set.track(3);
    auto master = set.track(4);
    master->type = TrackType::Master;
    set.state.setTracks({1, 2, 3});
    set.state.setMasterTrack(4);
    outer->setVolume(0.5f);
    inner->setVolume(0.5f);
    leaf->setVolume(1.0f);
    leaf->outputRoutingTarget = 2;
    inner->outputRoutingTarget = 1;
    outer->outputRoutingTarget = 4;
    EXPECT_FLOAT_EQ(effectiveVolume(*leaf, set.state), 0.25f);
    // Relative to Live's 0 dB fader position.
    leaf->setVolume(0.85f);
    EXPECT_FLOAT_EQ(leaf->getRelativeVolume(), 1.0f);
    // Back to 1, as the volume products further down count on it.
    leaf->setVolume(1.0f);

    master->crossfader = 0.5f;
    leaf->crossfadeAssign = CrossfadeAssign::B;
    inner->crossfadeAssign = CrossfadeAssign::A;
    // At 0.5 the equal-power curve gives B 0.75 and A 0.25. The outer group has no assignment and
    // leaves the product as it is.
    EXPECT_FLOAT_EQ(crossfadeGain(*leaf, true, set.state), 0.75f * 0.25f);

    // Output to the master, another non-group track or an unknown id ends the chain.
    for (int64_t target : {4, 3, 999}) {
        // With the walk ending at inner, outer's 0.5 drops out: 1.0 * 0.5 = 0.5. Id 3 is the leaf
        // itself, which is no group.
        inner->outputRoutingTarget = target;
        EXPECT_FLOAT_EQ(effectiveVolume(*leaf, set.state), 0.5f) << target;
    }
}

// Groups can be routed in a circle, so the walk must stop at one it has already counted. From a it
// goes to b and back, and each volume enters once: 0.5 * 0.5 = 0.25.
TEST(GroupWalks, LoopsOfGroupRoutingsEnd)
{
    Set set;
    auto a = set.group(1);
    auto b = set.group(2);
    set.state.setTracks({1, 2});
    a->setVolume(0.5f);
    b->setVolume(0.5f);
    a->outputRoutingTarget = 2;
    b->outputRoutingTarget = 1;
    EXPECT_FLOAT_EQ(effectiveVolume(*a, set.state), 0.25f);
    EXPECT_FLOAT_EQ(crossfadeGain(*a, false, set.state), 1.0f);
    b->outputRoutingTarget = 2; // into itself
    EXPECT_FLOAT_EQ(effectiveVolume(*b, set.state), 0.5f);
}

// Two ways of finding children, with the reported ids taking precedence over the position as soon
// as they exist.
TEST(ChildTracks, ByReportedGroupIdOrByPosition)
{
    Set set;
    auto g = set.group(1);
    auto x = set.track(2);
    auto y = set.track(3);
    auto z = set.track(4);
    set.state.setTracks({1, 2, 3, 4});
    x->isGrouped = y->isGrouped = true;

    // No group ids reported: the run of grouped tracks after the group.
    EXPECT_EQ(childTracks(g, set.state), (std::vector<std::shared_ptr<Track>>{x, y}));

    // Group ids reported: only tracks naming the group, even when positioned under it.
    x->groupTrack = 1;
    // z is not marked as grouped and still counts, while y is marked but names no group and drops
    // out.
    z->groupTrack = 1;
    EXPECT_EQ(childTracks(g, set.state), (std::vector<std::shared_ptr<Track>>{x, z}));

    EXPECT_TRUE(childTracks(x, set.state).empty()) << "not a group";
    EXPECT_TRUE(childTracks(nullptr, set.state).empty());
}

// No group ids are set here, so the enclosing groups follow from the list order and isGrouped: t
// lies in inner, inner in outer. In the table, routing type 5 sends a track into its group and 6
// past it to the master.
TEST(IsSilencedByGroup, MutedGroupsAboveSilenceSendsRoutedIntoThem)
{
    Set set;
    auto outer = set.group(1);
    auto inner = set.group(2);
    auto t = set.track(3);
    // The target of the send; it is not in the track list, and what counts is whether it is
    // soloed.
    auto ret = set.track(9);
    set.state.setTracks({1, 2, 3});
    inner->isGrouped = true;
    t->isGrouped = true;
    t->outputRoutingType = 5;
    inner->outputRoutingType = 5;

    struct Case { const char* name; bool outerMuted; bool innerMuted; bool innerViaSolo; bool targetSolo; int tRouting; bool silenced; };
    const Case cases[] = {
        {"nothing muted", false, false, false, false, 5, false},
        {"enclosing group muted", false, true, false, false, 5, true},
        {"routed to the master instead", false, true, false, false, 6, false},
        {"muted group further up", true, false, false, false, 5, true},
        {"group muted by solo, target not soloed", false, false, true, false, 5, true},
        {"group muted by solo, target soloed", false, false, true, true, 5, false},
    };
    // The tracks are shared by all rows, so each row writes all five fields, or a mute would carry
    // over into the next.
    for (const auto& c : cases) {
        outer->muted = c.outerMuted;
        inner->muted = c.innerMuted;
        inner->mutedViaSolo = c.innerViaSolo;
        ret->solo = c.targetSolo;
        t->outputRoutingType = c.tRouting;
        EXPECT_EQ(isSilencedByGroup(t, ret, set.state), c.silenced) << c.name;
    }
    EXPECT_FALSE(isSilencedByGroup(outer, ret, set.state)) << "not grouped";
}

} // namespace
