#pragma once
// The ten pages of the setup assistant, in the order they are added:
// welcome, launch Live, install the control surface, restart Live, select
// the control surface, install the devices, install the demo project, the
// demo project question, opening it, done. Each page asks LiveApp afresh,
// holding the running Live only for the call. Message thread only.
#include "installer/Installer.h"

#include <memory>
#include <vector>

namespace kestrava::lumaweave {

enum InstallerPageIndex {
    welcomePage,
    launchPage,
    installControlSurfacePage,
    restartPage,
    connectPage,
    installPluginsPage,
    installDemoProjectPage,
    demoProjectPage,
    openDemoProjectPage,
    donePage,
};

std::vector<std::shared_ptr<foundation::InstallerComponent>> makeInstallerPages(InstallerHost& host);

} // namespace kestrava::lumaweave
