/*
 * Exercises chains of devices: the depth-first search for a video device, the choice of the
 * Properties device in use, and the refusal of non-finite volumes. Small builders assemble chains
 * and racks, and since a rack owns chains that own devices, nests and even loops can be built by
 * hand. The Properties tests keep one chain through several steps, because updatePropertiesDevice
 * compares the present devices with what it last announced. Its result is a list of id and used
 * pairs, empty when there is nothing to announce.
 */
#include "foundation/live/Chain.h"
#include "foundation/live/Track.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

using namespace kestrava::foundation::live;

namespace kestrava::foundation::live {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// PropertiesDeviceUse. A failed list comparison then prints entries such as "100 used".
void PrintTo(const PropertiesDeviceUse& use, std::ostream* out)
{
    *out << use.deviceId << (use.used ? " used" : " unused");
}
} // namespace kestrava::foundation::live

namespace {
std::shared_ptr<Device> device(DeviceRole role, bool active = true)
{
    // The counter is shared by every test that calls this builder, so an id depends on what ran
    // before. Tests therefore compare with first->id and the like, not with literal numbers.
    static int64_t nextId = 100;
    auto d = std::make_shared<Device>(nextId++);
    d->role = role;
    d->isActive = active;
    return d;
}

std::shared_ptr<Chain> chainOf(std::vector<std::shared_ptr<Device>> devices)
{
    auto chain = std::make_shared<Chain>(1);
    chain->devices = std::move(devices);
    return chain;
}

std::shared_ptr<Device> rack(std::vector<std::shared_ptr<Chain>> chains, DeviceRole role = DeviceRole::NotSet)
{
    auto d = device(role);
    // Filling chains is not enough: the search enters a device's chains only when isRack is set.
    d->isRack = true;
    d->chains = std::move(chains);
    return d;
}
} // namespace

TEST(Chain, HasVideoDeviceSearchesRacksDepthFirst)
{
    const auto effect = [] { return device(DeviceRole::Effect); };
    // An Instrument or an Effect counts wherever the search can reach it. A rack's own role does
    // not count, so a rack marked Effect with no chains gives false.
    const struct {
        const char* name;
        std::shared_ptr<Chain> chain;
        bool expected;
    } cases[] = {
        {"empty chain", chainOf({}), false},
        {"an instrument", chainOf({device(DeviceRole::Instrument)}), true},
        {"an effect after a null entry", chainOf({nullptr, effect()}), true},
        {"generator, properties, status and unset do not count",
         chainOf({device(DeviceRole::Generator), device(DeviceRole::Properties), device(DeviceRole::Status),
                  device(DeviceRole::NotSet)}),
         false},
        {"a rack with no chains, whatever its own role", chainOf({rack({}, DeviceRole::Effect)}), false},
        {"a rack holding only properties devices", chainOf({rack({chainOf({device(DeviceRole::Properties)})})}), false},
        {"an effect two racks deep", chainOf({rack({chainOf({}), chainOf({rack({chainOf({effect()})})})})}), true},
        {"a non-rack device's chains are not searched",
         chainOf({[&] {
             auto d = device(DeviceRole::NotSet);
             // The chain holds an Effect that would count, but isRack stays false, so the expected
             // answer is false.
             d->chains = {chainOf({effect()})};
             return d;
         }()}),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chain->hasVideoDevice(), c.expected) << c.name;
}

TEST(Chain, SearchesSurviveRacksThatContainThemselves)
{
    auto chain = chainOf({});
    // The rack's chain list holds the very chain the rack is put in, so a search without a record
    // of visited chains would go round for ever.
    auto loop = rack({chain});
    chain->devices = {loop};
    EXPECT_FALSE(chain->hasVideoDevice());

    // The effect sits behind the looping rack, so the search must both give up on the loop and
    // carry on with the rest of the chain.
    chain->devices.push_back(device(DeviceRole::Effect));
    EXPECT_TRUE(chain->hasVideoDevice());
    chain->devices.clear(); // break the loop so the test does not leak it
}

TEST(Chain, SearchesAndTeardownSurviveDeepNesting)
{
    // Far deeper than a recursive search could go on the stack.
    auto top = chainOf({});
    auto current = top;
    for (int depth = 0; depth < 200000; ++depth) {
        auto inner = chainOf({});
        // The rack now owns inner, so moving current down one level drops only an extra handle.
        // After the loop, top alone keeps the whole nest alive.
        current->devices = {rack({inner})};
        current = inner;
    }
    current->devices = {device(DeviceRole::Effect)};
    EXPECT_TRUE(top->hasVideoDevice());

    // A weak pointer watches the deepest chain without holding it. Both local handles must go
    // before it can expire, and it expires only if the release reaches all 200000 levels.
    std::weak_ptr<Chain> bottom = current;
    current.reset();
    top.reset(); // and dropping the nest does not recurse through it either
    EXPECT_TRUE(bottom.expired());
}

TEST(Chain, AnnouncesTheFirstActivePropertiesDeviceWhenItOrTheCountChanges)
{
    auto first = device(DeviceRole::Properties);
    auto second = device(DeviceRole::Properties);
    auto chain = chainOf({device(DeviceRole::Effect), first, second});

    chain->updatePropertiesDevice();
    EXPECT_EQ(chain->usedPropertiesDevice, first);
    EXPECT_EQ(chain->activePropertiesCount, 2);

    first->isActive = false;
    chain->updatePropertiesDevice();
    EXPECT_EQ(chain->usedPropertiesDevice, second);
    EXPECT_EQ(chain->activePropertiesCount, 1);

    // With nothing active the update changes neither field: usedPropertiesDevice stays at second
    // and the count stays at 1, although no device is active. Ask firstActivePropertiesDevice for
    // the present state, which is null here.
    second->isActive = false;
    chain->updatePropertiesDevice();
    EXPECT_EQ(chain->usedPropertiesDevice, second) << "no active one: the last announcement stays";
    EXPECT_EQ(chain->activePropertiesCount, 1);
    EXPECT_EQ(chain->firstActivePropertiesDevice(), nullptr);
}

// What the chain hands its caller to tell the devices: every Properties device
// (inactive ones too) in chain order, only when the used one or the number of
// active ones changed.
TEST(Chain, ReportsEveryPropertiesDeviceOnlyWhenTheUsedOneOrTheCountChanged)
{
    auto first = device(DeviceRole::Properties);
    auto effect = device(DeviceRole::Effect);
    auto idle = device(DeviceRole::Properties, false);
    auto second = device(DeviceRole::Properties);
    auto chain = chainOf({first, effect, idle, second});
    const auto all = [&](bool firstUsed, bool secondUsed) {
        // idle is expected as unused in every report, even once it is active, because first stands
        // before it in the chain.
        return std::vector<PropertiesDeviceUse>{{first->id, firstUsed}, {idle->id, false}, {second->id, secondUsed}};
    };
    // The steps build on each other and must run in this order. For example, "both back" reports
    // only because the last announcement named second with a count of 1, and now it is first with
    // a count of 2.
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<PropertiesDeviceUse> reported;
    } steps[] = {
        {"first look", [] {}, all(true, false)},
        {"nothing changed", [] {}, {}},
        {"another device switched off", [&] { effect->isActive = false; }, {}},
        {"the used one switched off", [&] { first->isActive = false; }, all(false, true)},
        {"none active: nobody is told", [&] { second->isActive = false; }, {}},
        {"both back", [&] { first->isActive = second->isActive = true; }, all(true, false)},
        {"one more active behind the used one", [&] { idle->isActive = true; },
         {{first->id, true}, {idle->id, false}, {second->id, false}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // An empty list means that neither the used device nor the count differs from the last
        // announcement.
        EXPECT_EQ(chain->updatePropertiesDevice(), step.reported);
    }
}

TEST(TrackAndChain, RefuseVolumesThatAreNotFinite)
{
    Track track(1);
    Chain chain(1);
    track.setVolume(0.85f);
    chain.setVolume(0.5f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        track.setVolume(bad);
        chain.setVolume(bad);
    }
    // The relative volume is 1 at 0.85, so this shows that the refused values left 0.85 in place.
    // The new track below gives 1 / 0.85, about 1.176.
    EXPECT_FLOAT_EQ(track.getRelativeVolume(), 1.0f);
    EXPECT_EQ(chain.getVolume(), 0.5f);
    EXPECT_NEAR(Track(2).getRelativeVolume(), 1.176f, 0.001f);
}
