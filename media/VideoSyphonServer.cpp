#include "media/VideoSyphonServer.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <map>

using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::PixelReadback;
using kestrava::lumaweave::Renderer;

namespace {
// A server made while PipeWire is away tries again this often.
constexpr std::chrono::seconds retryInterval{2};
} // namespace

VideoSyphonServer::VideoSyphonServer(const std::string& serverName)
    : name(serverName), serverId(juce::Uuid().toDashedString().toStdString())
{
    connect();
}

VideoSyphonServer::~VideoSyphonServer() = default;

void VideoSyphonServer::connect()
{
    lastAttempt = std::chrono::steady_clock::now();
    auto session = frameSharingSession();
    if (!session)
        return;
    // The same name at every launch, for scripts and programs that remember a
    // source by it; the source suffixes it while another instance holds it.
    source = std::make_unique<platform::PipeWireVideoSource>(
        std::move(session),
        platform::PipeWireVideoSource::Description{"lumaweave." + sanitisedNodeName(name), name, "Lumaweave", serverId});
    unread = true;
}

std::string VideoSyphonServer::getNodeName() const { return source ? source->nodeName() : std::string(); }

std::string VideoSyphonServer::sanitisedNodeName(const std::string& text)
{
    std::string out;
    for (const char c : text.substr(0, 64)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (c >= 'A' && c <= 'Z')
            out += char(c - 'A' + 'a');
        else
            out += kept ? c : c == ' ' ? '-' : '_';
    }
    return out;
}

void VideoSyphonServer::addLayer(const std::shared_ptr<Fbo>& picture, float amount)
{
    if (!source || !picture)
        return;
    const ivec2 size = picture->getSize();
    if (!target || target->getSize() != size)
        target = Renderer::get()->CreateFbo(size);
    const auto texture = picture->getTexture();
    const vec2 drawSize{float(texture->getWidth()), float(texture->getHeight())};
    if (!hasLayer)
        blender.copy(target, texture, drawSize, false, amount);
    else
        blender.add(target, texture, drawSize, false, amount);
    hasLayer = true;
}

void VideoSyphonServer::publish()
{
    // PipeWire went away, or was not there when this server was made.
    if (source && !source->isConnected()) {
        source.reset();
        readback.reset();
    }
    if (!source && std::chrono::steady_clock::now() - lastAttempt >= retryInterval)
        connect();
    if (!source || !target) {
        hasLayer = false;
        return;
    }
    unread = unread || hasLayer;
    hasLayer = false;
    if (!source->setSize(target->getWidth(), target->getHeight()))
        return;
    if (!source->hasConsumer()) {
        unread = true; // a consumer that connects later gets the picture as it is then
        return;
    }
    if (!readback)
        readback = std::make_unique<PixelReadback>();
    if (unread) {
        readback->start(target);
        unread = false;
    }
    const bool handed = readback->finish(
        [this](const uint8_t* rows, const ivec2& size, int32_t stride) { handOver(rows, size, stride); });
    if (!handed)
        source->repeat();
}

void VideoSyphonServer::handOver(const uint8_t* rows, const ivec2& size, int32_t stride)
{
    // OpenGL's rows run from the bottom; consumers expect them from the top.
    auto& frame = source->frameToFill();
    frame.resize(size.x, size.y);
    for (int32_t y = 0; y < size.y; ++y)
        std::memcpy(frame.row(y), rows + size_t(stride) * size_t(size.y - 1 - y), size_t(size.x) * 4);
    source->submit();
}

namespace SyphonOutputRegistry {

namespace {
// Never destroyed at exit: the servers own GL objects, which only clear()
// (with the context current) may release.
std::map<std::string, std::shared_ptr<VideoSyphonServer>>& servers()
{
    static auto* map = new std::map<std::string, std::shared_ptr<VideoSyphonServer>>();
    return *map;
}
} // namespace

std::shared_ptr<VideoSyphonServer> getServer(const std::string& name)
{
    auto& server = servers()[name];
    if (!server)
        server = std::make_shared<VideoSyphonServer>(name);
    return server;
}

std::shared_ptr<VideoSyphonServer> findServer(const std::string& name)
{
    const auto found = servers().find(name);
    return found != servers().end() ? found->second : nullptr;
}

void addToMaster(const std::shared_ptr<Fbo>& picture, float amount) { getServer("Master")->addLayer(picture, amount); }

void addToServer(const std::string& name, const std::shared_ptr<Fbo>& picture, float amount)
{
    getServer(name)->addLayer(picture, amount);
}

void addToLayer(int layerIndex, const std::shared_ptr<Fbo>& picture, float amount)
{
    getServer("Layer " + std::to_string(int64_t(layerIndex) + 1))->addLayer(picture, amount);
}

void publishAll()
{
    for (auto& [name, server] : servers())
        server->publish();
}

void clear() { servers().clear(); }

} // namespace SyphonOutputRegistry
