#include "platform/linux/LinuxDesktop.h"

#include "base/SystemProcessRunner.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/AtSpiFrontWindow.h"
#include "platform/linux/FrontWindowWorkspace.h"
#include "platform/linux/LinuxDesktopSession.h"
#include "platform/linux/MprisPlayers.h"
#include "platform/linux/PrivateSessionBus.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyPoster.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "platform/linux/gnome/GnomeShellWindows.h"
#include "platform/linux/gnome/RemoteDesktopKeyPoster.h"
#include "platform/linux/wayland/FakeInputKeyPoster.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeyPoster.h"
#include "platform/linux/wayland/WaylandKeyboardLayout.h"
#include "platform/linux/wayland/WaylandWorkspace.h"
#include "platform/linux/wayland/XdgActivation.h"

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QCoreApplication>

// Each facility is chosen here, once: a Wayland compositor that answers gets the Wayland roads, the wlroots
// protocols or KWin's, else GNOME's on the session bus (where it offers none, that facility is unavailable:
// keys sent to XWayland would reach none of its native windows); anything else the X11 ones.
struct LinuxDesktop::Parts {
    WaylandConnection wayland;
    XdgActivation activation{wayland};
    // Every program started for the user (an application, a URL's handler, a terminal) gets a token for
    // its first window where the compositor hands one out; X clients under XWayland read it as their
    // startup id.
    SystemProcessRunner processes{
        SystemProcessRunner::defaultGrace, [this]() -> ProcessRunner::Variables {
            const std::optional<QByteArray> token = activation.requestToken();
            if (!token)
                return {};
            return {{"XDG_ACTIVATION_TOKEN", *token}, {"DESKTOP_STARTUP_ID", *token}};
        }};
    std::unique_ptr<PrivateSessionBus> gnome; // GNOME's compositor and shell, when the roads are theirs
    std::unique_ptr<X11Connection> x;
    std::unique_ptr<KeyboardLayout> layout;
    std::unique_ptr<KeyPoster> keys;
    std::unique_ptr<FrontWindowSource> frontWindow; // where the workspace learns the window in front
    std::unique_ptr<Workspace> workspace;
    PulseAudioOutput audio;
    MprisPlayers players;
    LinuxDesktopSession session{processes};
    AtSpiAccessibility accessibility;

    explicit Parts(IconPainter* icons)
    {
        // A screenshot is marked up in the desktop's image viewer, the default handler of its file.
        session.setOpenPicture(
            [this](const QUrl& picture) { workspace->openURL(picture, [](std::optional<QString>) {}); });
        if (wayland.isOpen()) {
            auto waylandLayout = std::make_unique<WaylandKeyboardLayout>(wayland);
            // wlroots' virtual keyboard, else KWin's fake input, else mutter's remote desktop; with none, no
            // keys.
            const bool wlroots = wayland.offers(zwp_virtual_keyboard_manager_v1_interface);
            const bool kwin = wayland.offers(org_kde_kwin_fake_input_interface);
            if (!wlroots && !kwin)
                gnome = std::make_unique<PrivateSessionBus>();
            if (kwin && !wlroots)
                keys = std::make_unique<FakeInputKeyPoster>(wayland);
            else if (auto mutter = gnome ? std::make_unique<RemoteDesktopKeyPoster>(*gnome) : nullptr;
                     mutter && mutter->canPost())
                keys = std::move(mutter); // it has asked the bus whether mutter is there
            else
                keys = std::make_unique<WaylandKeyPoster>(wayland, *waylandLayout);
            layout = std::move(waylandLayout);
            // The compositor's window list; else the one GNOME's shell lets this program read, else the
            // accessibility bus's active window.
            auto windows = std::make_unique<WaylandWorkspace>(wayland, processes);
            if (!windows->isAvailable() && gnome) {
                auto shell = std::make_unique<GnomeShellWindows>(*gnome, LinuxWorkspace::ownID);
                if (shell->isAvailable()) {
                    shell->start();
                    frontWindow = std::move(shell);
                } else {
                    auto bus = std::make_unique<AtSpiFrontWindow>(accessibility);
                    bus->start();
                    frontWindow = std::move(bus);
                }
                auto following = std::make_unique<FrontWindowWorkspace>(*frontWindow, processes);
                following->setIconPainter(icons);
                workspace = std::move(following);
                return;
            }
            workspace = std::move(windows);
            return;
        }
        x = std::make_unique<X11Connection>();
        keys = std::make_unique<X11KeyPoster>(*x);
        layout = std::make_unique<XkbKeyboardLayout>(*x);
        auto x11Workspace = std::make_unique<X11Workspace>(*x, processes);
        x11Workspace->setIconPainter(icons);
        workspace = std::move(x11Workspace);
    }
    ~Parts()
    {
        // The roads go before the connections they talk on.
        workspace.reset();
        frontWindow.reset();
        keys.reset();
        layout.reset();
    }
};

LinuxDesktop::LinuxDesktop(IconPainter* icons) : m_parts(std::make_unique<Parts>(icons)) {}
LinuxDesktop::~LinuxDesktop() = default;

QString LinuxDesktop::permissionMessage()
{
    if (!m_parts->wayland.isOpen())
        return Desktop::permissionMessage();
    return QCoreApplication::translate(
        "Desktop", "This desktop doesn't let other programs press keys: GNOME needs its "
                   "remote desktop interface, KDE needs Pallisor's desktop entry installed.");
}

Accessibility& LinuxDesktop::accessibility()
{
    return m_parts->accessibility;
}
KeyPoster& LinuxDesktop::keys()
{
    return *m_parts->keys;
}
KeyboardLayout& LinuxDesktop::layout()
{
    return *m_parts->layout;
}
Workspace& LinuxDesktop::workspace()
{
    return *m_parts->workspace;
}
AudioOutput& LinuxDesktop::audio()
{
    return m_parts->audio;
}
MediaPlayers& LinuxDesktop::mediaPlayers()
{
    return m_parts->players;
}
DesktopSession& LinuxDesktop::session()
{
    return m_parts->session;
}
ProcessRunner& LinuxDesktop::processes()
{
    return m_parts->processes;
}
