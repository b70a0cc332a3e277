#pragma once
// Whether the desktop has a system tray: a tray host (a panel, stalonetray,
// trayer...) owns the _NET_SYSTEM_TRAY_S<screen> selection of the default
// screen while it runs. A tray icon asked for without one would come up as a
// stray window of its own. False without a display. Message thread only.
namespace platform {

bool systemTrayAvailable();

// Keeps a window manager from taking an icon's window for an application's:
// the toolkit maps it as a top-level before the tray host has taken it in,
// and a window manager that frames it then races the host for it (the host
// loses, or gets it back unmapped). Call before the window is first mapped.
// False without a display or such a window.
bool keepTrayIconFromWindowManager(unsigned long window);

// Tells the tray host the size an icon's window asks for: its size hints,
// which hosts read when they take the window in and again when the hints
// change, and, while `resize` is set, the window's own size, which some hosts
// take as it is. False without a display or such a window.
bool requestTrayIconSize(unsigned long window, int width, int height, bool resize);
// Hides and shows the docked icon through its XEMBED mapped flag: hosts that
// size an icon only as it is shown (trayer) then measure it again.
bool remapTrayIcon(unsigned long window);
// The width of the icon that its tray host shows: the window's own, cut to
// the host's windows around it (a host may leave the window its size inside a
// narrower one of its own). 0 while no host holds it (it is on the root) and
// without such a window.
int trayIconWidth(unsigned long window);

// Holds back every other client's requests while it lives, so a tray host
// that reads an icon's size as it takes the icon in sees the size asked for:
// the toolkit sends the dock request and then hints of its own, which ours
// replace at once, and a host served in between (a loaded machine) would
// read the toolkit's. Only for the few calls that dock an icon.
class TrayDockingGrab {
public:
    TrayDockingGrab();
    ~TrayDockingGrab();
    TrayDockingGrab(const TrayDockingGrab&) = delete;
    TrayDockingGrab& operator=(const TrayDockingGrab&) = delete;
};

} // namespace platform
