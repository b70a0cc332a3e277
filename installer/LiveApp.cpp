#include "installer/LiveApp.h"

std::string LiveApp::pluginsFolderName;
std::string LiveApp::demoProjectFolderName;

namespace {
LiveApp::Finder& finder()
{
    static LiveApp::Finder current;
    return current;
}
} // namespace

std::shared_ptr<LiveApp> LiveApp::findRunning() { return finder() ? finder()() : nullptr; }

void LiveApp::setFinder(Finder newFinder) { finder() = std::move(newFinder); }
