#pragma once

#include "base/EnumText.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The hook events the bridge knows. The JSON text of each is its wire name, which is also the event's key in
// the agents' settings files; it is compared exactly, so "permissionrequest" is no event.
enum class ClaudeHookEvent {
    permissionRequest,
    preToolUse,
    notification,
    stop,
    userPromptSubmit,
    sessionStart,
    sessionEnd,
};

template <>
struct EnumNames<ClaudeHookEvent> {
    static constexpr std::array names{
        std::pair{ClaudeHookEvent::permissionRequest, std::string_view("PermissionRequest")},
        std::pair{ClaudeHookEvent::preToolUse, std::string_view("PreToolUse")},
        std::pair{ClaudeHookEvent::notification, std::string_view("Notification")},
        std::pair{ClaudeHookEvent::stop, std::string_view("Stop")},
        std::pair{ClaudeHookEvent::userPromptSubmit, std::string_view("UserPromptSubmit")},
        std::pair{ClaudeHookEvent::sessionStart, std::string_view("SessionStart")},
        std::pair{ClaudeHookEvent::sessionEnd, std::string_view("SessionEnd")}};
};

namespace ClaudeHookEvents {

// Every event, in declaration order.
inline constexpr std::array all{ClaudeHookEvent::permissionRequest, ClaudeHookEvent::preToolUse,
                                ClaudeHookEvent::notification,      ClaudeHookEvent::stop,
                                ClaudeHookEvent::userPromptSubmit,  ClaudeHookEvent::sessionStart,
                                ClaudeHookEvent::sessionEnd};

inline QString rawValue(ClaudeHookEvent event)
{
    return enumText(event);
}

inline std::optional<ClaudeHookEvent> fromRawValue(QStringView wireName)
{
    return enumFromText<ClaudeHookEvent>(wireName);
}

// The agent waits for the bridge's verdict on these two, so the hook mode waits long for the reply.
constexpr bool needsDecision(ClaudeHookEvent event)
{
    return event == ClaudeHookEvent::permissionRequest || event == ClaudeHookEvent::preToolUse;
}

// The tool matcher of the installed hook entry: every tool for permission requests, only the question tool
// before a tool runs, none for the other events.
inline std::optional<QString> matcher(ClaudeHookEvent event)
{
    switch (event) {
    case ClaudeHookEvent::permissionRequest:
        return QStringLiteral("*");
    case ClaudeHookEvent::preToolUse:
        return QStringLiteral("AskUserQuestion");
    default:
        return std::nullopt;
    }
}

} // namespace ClaudeHookEvents
