#pragma once

#include "demo/DemoScript.h"

// The demo scripts the bridge plays. Their story is not written yet: both scripts are empty.
namespace DemoFixtures {

inline DemoScript mainLoop()
{
    return DemoScript{QStringLiteral("Main loop"), {}, true};
}

inline DemoScript burst()
{
    return DemoScript{QStringLiteral("Burst of 5"), {}, false};
}

} // namespace DemoFixtures
