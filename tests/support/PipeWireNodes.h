#pragma once
// Another program in the test's PipeWire graph, in-process: a connection of
// its own that publishes video source nodes with whatever properties a test
// gives, byte for byte (names that are not UTF-8, names another instance of
// the program would take, hundreds of nodes). The nodes offer BGRA 64 x 48
// and never send a frame: they exist to be listed.
//
// Threads: any test thread; the connection's loop runs on its own thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class PipeWireNodes {
public:
    using Properties = std::vector<std::pair<std::string, std::string>>;

    PipeWireNodes();
    ~PipeWireNodes();
    PipeWireNodes(const PipeWireNodes&) = delete;
    PipeWireNodes& operator=(const PipeWireNodes&) = delete;

    bool connected() const;
    // A new node ("Video/Source" unless the properties say otherwise); a
    // handle for remove().
    int add(const Properties& properties);
    void remove(int handle);

    // Every node of the graph as its properties, read from the registry.
    std::vector<std::map<std::string, std::string>> listNodes(double seconds = 2.0);

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace testing_support
