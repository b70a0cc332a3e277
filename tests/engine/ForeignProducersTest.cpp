// Producers nobody here wrote, and a graph that restarts under the program:
// names that are not UTF-8, YUV and 24-bit RGB streams from GStreamer, and
// PipeWire with WirePlumber stopped and started again, with the core driven
// over OSC as Live drives it.
#include "platform/text/Utf8.h"
#include "tests/engine/FrameSharingFixture.h"
#include "tests/support/PipeWireNodes.h"

#include <filesystem>
#include <random>
#include <set>

using namespace frame_sharing_testing;
using testing_support::PipeWireNodes;

namespace {

std::set<std::string> threadsNow()
{
    std::set<std::string> ids;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error))
        ids.insert(it->path().filename().string());
    return ids;
}

class ForeignProducersTest : public FrameSharingTest {
protected:
    void chooseStream(const std::string& application, const std::string& server)
    {
        device(solidId, {s("params"), s("input"), i(1)});
        device(solidId, {s("params"), s("syphonStretchMode"), i(2)});
        device(solidId, {s("params"), s("syphonServer"), s(application), s(server)});
    }
    size_t consoleCount(const std::string& line) const { return size_t(std::count(console.begin(), console.end(), line)); }
    bool consoleHas(const std::string& part) const
    {
        return std::any_of(console.begin(), console.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    // Threads that appeared while frames ran for `seconds`: an input that
    // opens a connection per frame shows dozens.
    size_t threadsStartedOver(double seconds)
    {
        const auto before = threadsNow();
        std::set<std::string> seen;
        const double end = kestrava::foundation::appTime() + seconds;
        framesUntil([&] {
            for (const auto& id : threadsNow())
                if (before.count(id) == 0)
                    seen.insert(id);
            return kestrava::foundation::appTime() >= end;
        }, seconds + 1.0);
        return seen.size();
    }

    const std::string restartLine = "PipeWire went away: frames are shared again once it is back";
};

} // namespace

TEST_F(ForeignProducersTest, NamesThatAreNotUtf8ReachTheDeviceAsValidText)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    PipeWireNodes producer;
    ASSERT_TRUE(producer.connected());

    // Random bytes mixed with cut sequences, overlong forms, surrogates and
    // characters that cross the directory's 128-byte cut.
    const std::string pieces[] = {"\x80", "\xC0\x80", "\xC1\x81", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xFF", "\xE2\x82", "\xC3\xA9", "\xF0\x9F\x8E\xA5", "Canvas"};
    std::mt19937 random(35);
    std::vector<std::pair<std::string, std::string>> expected;
    for (int n = 0; n < 24; ++n) {
        std::string application = "Fuzz " + std::to_string(n) + " ", server;
        while (server.size() < 40 + size_t(random() % 160)) {
            if (random() % 3 == 0)
                server += char(1 + random() % 255);
            else
                server += pieces[random() % std::size(pieces)];
        }
        application += pieces[random() % std::size(pieces)];
        producer.add({{"node.description", server}, {"application.name", application}});
        expected.emplace_back(platform::validUtf8(application, 128), platform::validUtf8(server, 128));
    }

    ASSERT_TRUE(framesUntil([&] {
        return std::all_of(expected.begin(), expected.end(), [&](const auto& pair) {
            return responseLists(solidId, "syphonServers", {pair.first, pair.second});
        });
    }, 15.0));
    const auto listed = lastResponse(solidId, "syphonServers");
    ASSERT_TRUE(listed);
    for (const auto& name : *listed)
        EXPECT_TRUE(platform::isValidUtf8(name)) << name;
}

TEST_F(ForeignProducersTest, YuvAndRgbStreamsShowInTheirColours)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    const Rgba8 painted{0x33, 0x66, 0xcc, 0xff};
    // GStreamer converts with BT.601 at this size, as the input reads a stream
    // that states no matrix below 720 lines.
    for (const std::string format : {"I420", "NV12", "YUY2", "RGB", "BGR"}) {
        SCOPED_TRACE(format);
        const auto producer = publish("Painter", "Canvas-" + format, 0xff3366ccu, format);
        ASSERT_TRUE(framesUntil([&] { return lists(servers(), "Painter", "Canvas-" + format); }, 10.0));
        chooseStream("Painter", "Canvas-" + format);
        EXPECT_TRUE(framesUntil([&] { return testing_support::near(viewCentre(), painted, 6); }, 10.0))
            << viewCentre();
        device(solidId, {s("params"), s("syphonServer"), s("Off")});
        framesFor(0.1);
    }

    // A format no input reads is left out of the list, with one line.
    const auto grey = publish("Painter", "Grey", 0xff808080u, "GRAY8");
    const std::string why = "The video source \"Painter - Grey\" is not listed";
    EXPECT_TRUE(framesUntil([&] { return consoleHas(why); }, 10.0));
    framesFor(0.5);
    EXPECT_FALSE(lists(servers(), "Painter", "Grey"));
    EXPECT_FALSE(responseLists(solidId, "syphonServers", {"Painter", "Grey"}));
    EXPECT_EQ(std::count_if(console.begin(), console.end(), [&](const std::string& l) { return l.find(why) == 0; }), 1);
}

TEST_F(ForeignProducersTest, AfterAPipeWireRestartTheListsReturnAndTheChosenStreamShowsAgain)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    auto producer = publish("Painter", "Canvas", 0xff3366ccu);
    ASSERT_TRUE(framesUntil([&] { return responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 10.0));
    chooseStream("Painter", "Canvas");
    ASSERT_TRUE(framesUntil([&] { return near(viewCentre(), Rgba8{0x33, 0x66, 0xcc, 0xff}); }, 10.0));

    // The user restarts PipeWire; the program that published comes back too.
    producer.reset();
    ASSERT_TRUE(testing_support::privatePipeWire()->restart());
    EXPECT_TRUE(framesUntil([&] { return !responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 10.0));
    producer = publish("Painter", "Canvas", 0xff20a040u);
    EXPECT_TRUE(framesUntil([&] { return responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 15.0));
    EXPECT_TRUE(framesUntil([&] { return near(viewCentre(), Rgba8{0x20, 0xa0, 0x40, 0xff}); }, 15.0)) << viewCentre();
    EXPECT_EQ(consoleCount(restartLine), 1u);
}

TEST_F(ForeignProducersTest, AnAbsentChoiceChurnsNoThreadsBeforeOrAfterARestart)
{
    connectWithSet(orange);
    turnInstrumentInto("externalIn");
    chooseStream("Nobody", "Nothing");
    framesFor(0.5);
    EXPECT_LE(threadsStartedOver(3.0), 1u);

    ASSERT_TRUE(testing_support::privatePipeWire()->restart());
    EXPECT_TRUE(framesUntil([&] { return consoleCount(restartLine) == 1; }, 10.0));
    // Reconnected within the 2 s pace, the directory lists the new graph.
    const auto producer = publish("Painter", "Canvas", 0xff3366ccu);
    EXPECT_TRUE(framesUntil([&] { return responseLists(solidId, "syphonServers", {"Painter", "Canvas"}); }, 15.0));
    EXPECT_LE(threadsStartedOver(3.0), 1u);
    EXPECT_EQ(viewCentre(), Rgba8{});
}
