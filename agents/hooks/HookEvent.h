#pragma once

#include "base/EnumText.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The hook events the bridge knows. The JSON text of each is its wire name, which is also the event's key in
// the agents' settings files; it is compared exactly, so "permissionrequest" is no event.
enum class HookEvent {
    permissionRequest,
    preToolUse,
    notification,
    stop,
    userPromptSubmit,
    sessionStart,
    sessionEnd,
};

template <>
struct EnumNames<HookEvent> {
    static constexpr std::array names{
        std::pair{HookEvent::permissionRequest, std::string_view("PermissionRequest")},
        std::pair{HookEvent::preToolUse, std::string_view("PreToolUse")},
        std::pair{HookEvent::notification, std::string_view("Notification")},
        std::pair{HookEvent::stop, std::string_view("Stop")},
        std::pair{HookEvent::userPromptSubmit, std::string_view("UserPromptSubmit")},
        std::pair{HookEvent::sessionStart, std::string_view("SessionStart")},
        std::pair{HookEvent::sessionEnd, std::string_view("SessionEnd")}};
};

namespace HookEvents {

// Every event, in declaration order.
inline constexpr std::array all{
    HookEvent::permissionRequest, HookEvent::preToolUse,   HookEvent::notification, HookEvent::stop,
    HookEvent::userPromptSubmit,  HookEvent::sessionStart, HookEvent::sessionEnd};

inline QString rawValue(HookEvent event)
{
    return enumText(event);
}

inline std::optional<HookEvent> fromRawValue(QStringView wireName)
{
    return enumFromText<HookEvent>(wireName);
}

// The agent waits for the bridge's verdict on these two, so the hook mode waits long for the reply.
constexpr bool needsDecision(HookEvent event)
{
    return event == HookEvent::permissionRequest || event == HookEvent::preToolUse;
}

// The tool matcher of the installed hook entry: every tool for permission requests, only the question tool
// before a tool runs, none for the other events.
inline std::optional<QString> matcher(HookEvent event)
{
    switch (event) {
    case HookEvent::permissionRequest:
        return QStringLiteral("*");
    case HookEvent::preToolUse:
        return QStringLiteral("AskUserQuestion");
    default:
        return std::nullopt;
    }
}

} // namespace HookEvents
