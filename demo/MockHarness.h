#pragma once

#include "demo/DemoScript.h"
#include "kit/models/MacContext.h"
#include "kit/protocol/BridgeMessage.h"

#include <QString>

#include <functional>
#include <optional>

// Plays a demo script in place of live state. The player is not built yet: it stays idle, so the bridge
// always shows live state.
class MockHarness {
public:
    std::optional<QString> playing;
    std::optional<MacContext> lastContext;
    std::function<void(const BridgeMessage&)> emit;
    std::function<void()> onStateChange;

    void play(const QString& /*name*/, const QList<DemoScript::Step>& /*steps*/, bool /*loops*/) {}
    void stop() {}
};
