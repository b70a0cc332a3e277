#include "media/SyphonInputResource.h"

#include "media/FrameSharingSession.h"

#include <stdexcept>

namespace {
std::string nameOrAny(const std::string& name) { return name == "-" ? std::string() : name; }
std::string nameOrDash(const std::string& name) { return name.empty() ? std::string("-") : name; }
} // namespace

SyphonInputResourceImpl::SyphonInputResourceImpl(const std::string& appName, const std::string& serverName)
{
    const auto session = frameSharingSession();
    directory = platform::PipeWireDirectory::open(session);
    if (!directory)
        throw std::invalid_argument("Server does not exist");
    const std::string app = nameOrAny(appName), server = nameOrAny(serverName);
    for (const auto& node : directory->nodes())
        if ((app.empty() || node.appName == app) && (server.empty() || node.serverName == server))
            serial = node.serial;
    if (serial.empty())
        throw std::invalid_argument("Server does not exist");
    stream = std::make_unique<platform::PipeWireVideoStream>(session, serial, [this] { triggerAsyncUpdate(); });
}

SyphonInputResourceImpl::~SyphonInputResourceImpl()
{
    stream.reset(); // no frame callback after this
    cancelPendingUpdate();
}

bool SyphonInputResourceImpl::hasEnded() const { return stream->hasFailed() || !directory->contains(serial); }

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
    if (const auto directory = platform::PipeWireDirectory::open(frameSharingSession()))
        for (const auto& node : directory->nodes())
            servers.emplace_back(nameOrDash(node.appName), nameOrDash(node.serverName));
    return servers;
}
