#pragma once

#include "platform/linux/AtSpiAccessibility.h"
#include "platform/sim/SimDesktop.h"

#include <chrono>

// The simulated desktop with the real accessibility interface in place of its own: other applications'
// menus and windows come from the accessibility bus, everything else (keys, the application in front,
// sound) is simulated and scripted by the test.
class AtSpiTestDesktop final : public Desktop {
public:
    SimDesktop sim;
    AtSpiAccessibility atspi{std::chrono::milliseconds(500)};

    Accessibility& accessibility() override { return atspi; }
    KeyPoster& keys() override { return sim.keys(); }
    KeyboardLayout& layout() override { return sim.layout(); }
    Workspace& workspace() override { return sim.workspace(); }
    AudioOutput& audio() override { return sim.audio(); }
    MediaPlayers& mediaPlayers() override { return sim.mediaPlayers(); }
    DesktopSession& session() override { return sim.session(); }
    ProcessRunner& processes() override { return sim.processes(); }
};
