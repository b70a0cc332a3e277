/*
 * Turns an (application, server) pair into the serial of one video node, then opens a stream on
 * that serial. The choice is made once, in the constructor: when the node goes, hasEnded() turns
 * true and no other node is looked for. Each frame signal from the stream becomes an async update,
 * which uploads the frame taken from the stream's buffers into the texture that getTexture()
 * returns. The listing and the constructor skip the same nodes, those with a refused format.
 */
#include "media/SyphonInputResource.h"

#include "foundation/Console.h"
#include "media/FrameSharingSession.h"

#include <set>
#include <stdexcept>

namespace {
std::string nameOrAny(const std::string& name) { return name == "-" ? std::string() : name; }
std::string nameOrDash(const std::string& name) { return name.empty() ? std::string("-") : name; }

// Says once per node that it is left out of the lists, and why.
void reportRefused(const std::vector<platform::VideoNode>& nodes)
{
    // Replaced at the end of each call by the serials refused in that call. With 41 and 52
    // refused, the first call warns twice; if only 52 is left at the next call, nothing is written
    // and 41 is forgotten, so it would be reported again on its return.
    static std::set<std::string> reported; // serials; only those present are kept
    std::set<std::string> refused;
    for (const auto& node : nodes) {
        if (node.refusedFormat.empty())
            continue;
        refused.insert(node.serial);
        if (reported.count(node.serial) == 0)
            kestrava::foundation::Console::write(kestrava::foundation::ConsoleMessage(
                kestrava::foundation::ConsoleWarning,
                "The video source \"" + nameOrDash(node.appName) + " - " + nameOrDash(node.serverName)
                    + "\" is not listed: it sends only " + node.refusedFormat + ", which cannot be shown"));
    }
    reported = std::move(refused);
}
} // namespace

SyphonInputResourceImpl::SyphonInputResourceImpl(const std::string& appName, const std::string& serverName)
{
    const auto session = frameSharingSession();
    directory = platform::PipeWireDirectory::open(session);
    if (!directory)
        throw std::invalid_argument("Server does not exist");
    const std::string app = nameOrAny(appName), server = nameOrAny(serverName);
    // The loop has no break, so a later match overwrites an earlier one.
    for (const auto& node : directory->nodes())
        if (node.refusedFormat.empty() && (app.empty() || node.appName == app)
            && (server.empty() || node.serverName == server))
            serial = node.serial;
    if (serial.empty())
        throw std::invalid_argument("Server does not exist");
    // The callback only posts an update, because the texture upload has to happen on the main
    // thread.
    stream = std::make_unique<platform::PipeWireVideoStream>(session, serial, [this] { triggerAsyncUpdate(); });
}

SyphonInputResourceImpl::~SyphonInputResourceImpl()
{
    // The stream goes first: a frame arriving after cancelPendingUpdate() could otherwise post an
    // update to an object being destroyed.
    stream.reset(); // no frame callback after this
    cancelPendingUpdate();
}

bool SyphonInputResourceImpl::hasEnded() const
{
    // A restarted PipeWire keeps no node of the old session, whatever that
    // session's directory still holds.
    return stream->hasFailed() || !directory->isConnected() || !directory->contains(serial);
}

void SyphonInputResourceImpl::handleAsyncUpdate()
{
    auto& frames = stream->frames();
    if (!frames.take())
        return;
    const auto& frame = frames.readBuffer();
    texture.upload({frame.pixels.data(), frame.width, frame.height, frame.stride});
}

SyphonInputResource::SyphonInputResource(const std::string& appName, const std::string& serverName)
    : impl(std::make_shared<SyphonInputResourceImpl>(appName, serverName))
{
}

std::shared_ptr<kestrava::lumaweave::Texture> SyphonInputResource::getTexture()
{
    lastTexture = impl->getTexture();
    return lastTexture;
}

std::vector<std::pair<std::string, std::string>> SyphonInputResource::availableServers()
{
    std::vector<std::pair<std::string, std::string>> servers;
    const auto directory = platform::PipeWireDirectory::open(frameSharingSession());
    const auto nodes = directory ? directory->nodes() : std::vector<platform::VideoNode>();
    reportRefused(nodes);
    for (const auto& node : nodes)
        if (node.refusedFormat.empty())
            servers.emplace_back(nameOrDash(node.appName), nameOrDash(node.serverName));
    return servers;
}
