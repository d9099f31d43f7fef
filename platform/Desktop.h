#pragma once

#include "base/ProcessRunner.h"
#include "platform/Accessibility.h"
#include "platform/AudioOutput.h"
#include "platform/DesktopSession.h"
#include "platform/KeyPoster.h"
#include "platform/KeyboardLayout.h"
#include "platform/MediaPlayers.h"
#include "platform/Workspace.h"

// The desktop the bridge controls: one of each facility. The application makes the real one (platform/linux)
// once and hands it to everything that uses it; tests hand a simulated one (platform/sim) to the classes
// they drive, and an UnavailableDesktop stands where there is nothing to control.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual Accessibility& accessibility() = 0;
    virtual KeyPoster& keys() = 0;
    virtual KeyboardLayout& layout() = 0;
    virtual Workspace& workspace() = 0;
    virtual AudioOutput& audio() = 0;
    virtual MediaPlayers& mediaPlayers() = 0;
    virtual DesktopSession& session() = 0;
    virtual ProcessRunner& processes() = 0;

    // Whether the bridge may control the desktop: what the phone is told as the accessibility grant, and
    // what the actions that send keys or press menus need.
    virtual bool controlGranted() { return keys().canPost(); }
    // What an action that needs that grant answers without it.
    virtual QString permissionMessage();
    // What a menu step answers when the desktop's accessibility support is off (keys may still work).
    virtual QString menuAccessMessage();
    // Asks for the grant, once per run (the caller keeps count): says on standard error what is missing and
    // asks the accessibility interface to switch itself on.
    virtual void promptForControl();
};
