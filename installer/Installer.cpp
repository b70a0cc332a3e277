#include "installer/Installer.h"

#include "installer/InstallerPages.h"
#include "installer/InstallerServices.h"
#include "installer/LiveApp.h"
#include "platform/text/JuceText.h"

namespace kestrava::lumaweave {

Installer::Installer(InstallerHost& installerHost) : host(installerHost)
{
    for (auto& page : makeInstallerPages(host))
        addPage(std::move(page));
    foundation::makeTitleBarTransparent(*this);
    startTimer(pollIntervalMs);
}

Installer::~Installer() { stopTimer(); }

void Installer::showInstallationFailure(const std::exception& error)
{
    foundation::showModalAlert("Installation failed...",
                               "Please restart Lumaweave and Ableton Live and try again. If the problem persists, "
                               "please get in touch.\n\n" +
                                   platform::juceText(error.what()));
}

void Installer::timerCallback()
{
    const auto live = foundation::LiveApp::findRunning();
    if (live == nullptr)
        return;
    // Once per run of the application: a Live started again later is not reported.
    stopTimer();
    host.liveFound(live->getVersion(), live->getEdition());
    try {
        live->removeOldUserLibraryScript();
        live->removeOldAppScript();
        live->removeOldAppSurfaceScript();
        // Someone already in the assistant (run from the menu, waiting for
        // Live on the launch page) is not sent back to its first page.
        if (live->isSetupNeeded() && !isVisible())
            showPage(0);
    } catch (const std::exception& error) {
        showInstallationFailure(error);
    }
}

} // namespace kestrava::lumaweave
