// The directory of video sources against a crowded graph of the test's own:
// PipeWire announces a node once, so one announced while the directory is
// full must still be listed when room frees.
#include "platform/pipewire/PipeWireDirectory.h"
#include "tests/support/PipeWireNodes.h"
#include "tests/support/PrivatePipeWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using platform::PipeWireDirectory;
using testing_support::PipeWireNodes;

namespace {

const bool privateGraph = (testing_support::installPrivatePipeWire(), true);

bool waitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

size_t countNamed(const PipeWireDirectory& directory, const std::string& prefix)
{
    const auto nodes = directory.nodes();
    return size_t(std::count_if(nodes.begin(), nodes.end(),
                                [&](const platform::VideoNode& n) { return n.serverName.rfind(prefix, 0) == 0; }));
}

} // namespace

TEST(PipeWireDirectoryTest, ANodeAnnouncedWhileFullIsListedOnceRoomFrees)
{
    ASSERT_TRUE(privateGraph);
    const auto directory = PipeWireDirectory::open(platform::PipeWireSession::connect());
    ASSERT_TRUE(directory);
    PipeWireNodes producer;
    ASSERT_TRUE(producer.connected());

    std::vector<int> crowd;
    for (int n = 0; n < 200; ++n)
        crowd.push_back(producer.add({{"node.description", "Crowd " + std::to_string(n)}}));
    ASSERT_TRUE(waitUntil([&] { return directory->nodes().size() == PipeWireDirectory::maxNodes; }, 30.0));
    producer.add({{"node.description", "Late"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(countNamed(*directory, "Late"), 0u);
    EXPECT_EQ(directory->nodes().size(), PipeWireDirectory::maxNodes);

    // The first hundred go: the 72 that waited and the late one are taken up.
    for (int n = 0; n < 100; ++n)
        producer.remove(crowd[size_t(n)]);
    EXPECT_TRUE(waitUntil([&] { return countNamed(*directory, "Late") == 1; }, 30.0));
    EXPECT_TRUE(waitUntil([&] { return directory->nodes().size() == 101; }, 30.0)) << directory->nodes().size();
    EXPECT_EQ(countNamed(*directory, "Crowd "), 100u);
}
