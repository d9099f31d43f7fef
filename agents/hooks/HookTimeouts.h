#pragma once

#include <QtGlobal>

#include <chrono>

// Every time limit on the hook road, named once. The waits nest so that the innermost gives up first and
// nothing is ever approved by a time-out: the hub waits 300 s for a phone, the hook mode 320 s for the hub's
// reply, and the agents give the two waiting hooks 330 s.
namespace HookTimeouts {

inline constexpr qint64 decisionSeconds = 300; // what the hub waits for the phone's answer
inline constexpr double hookModeWaitSeconds =
    320; // what the hook mode waits for the reply to a waiting event
inline constexpr double hookModeShortWaitSeconds = 2; // what it waits for the reply to any other event
inline constexpr int waitingHookSeconds = 330;        // the agents' limit for the two waiting events
inline constexpr int eventHookSeconds = 5;            // the agents' limit for every other event
inline constexpr int codexSessionEndSeconds = 3;      // Codex clamps SessionEnd to 3 s and warns otherwise
// Writing one request (the hook mode) or one reply (the hook socket) on the hook socket.
inline constexpr std::chrono::milliseconds writeDeadline = std::chrono::seconds(5);

} // namespace HookTimeouts
