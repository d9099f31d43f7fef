#include "platform/linux/LinuxDesktop.h"

#include "base/SystemProcessRunner.h"
#include "platform/linux/AtSpiAccessibility.h"
#include "platform/linux/LinuxDesktopSession.h"
#include "platform/linux/MprisPlayers.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyPoster.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XkbKeyboardLayout.h"

struct LinuxDesktop::Parts {
    X11Connection x;
    X11KeyPoster keys{x};
    XkbKeyboardLayout layout{x};
    X11Workspace workspace{x, SystemProcessRunner::shared()};
    PulseAudioOutput audio;
    MprisPlayers players;
    LinuxDesktopSession session{SystemProcessRunner::shared()};
    AtSpiAccessibility accessibility;
};

LinuxDesktop::LinuxDesktop() : m_parts(std::make_unique<Parts>()) {}
LinuxDesktop::~LinuxDesktop() = default;

Accessibility& LinuxDesktop::accessibility()
{
    return m_parts->accessibility;
}
KeyPoster& LinuxDesktop::keys()
{
    return m_parts->keys;
}
KeyboardLayout& LinuxDesktop::layout()
{
    return m_parts->layout;
}
Workspace& LinuxDesktop::workspace()
{
    return m_parts->workspace;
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
    return SystemProcessRunner::shared();
}
