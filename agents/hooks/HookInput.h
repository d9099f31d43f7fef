#pragma once

#include "agents/hooks/HookEvent.h"
#include "base/JSONValue.h"
#include "base/JsonReader.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// The JSON object an agent writes to a hook command's standard input. Three keys are required strings; every
// other key may be missing or null, and a present value must have its field's type. Unknown keys are
// ignored here: the hook mode forwards the agent's object itself, not this record, so they still travel.
struct HookInput {
    QString sessionID;                             // session_id
    QString hookEventName;                         // hook_event_name: kept as sent, see event()
    QString cwd;                                   // cwd
    std::optional<QString> transcriptPath{};       // transcript_path
    std::optional<QString> permissionMode{};       // permission_mode
    std::optional<QString> agentType{};            // agent_type
    std::optional<QString> toolName{};             // tool_name
    std::optional<JSONValue> toolInput{};          // tool_input: any JSON value, carried unchanged
    std::optional<QString> toolUseID{};            // tool_use_id
    std::optional<QString> message{};              // message
    std::optional<QString> title{};                // title
    std::optional<QString> notificationType{};     // notification_type
    std::optional<QString> lastAssistantMessage{}; // last_assistant_message
    std::optional<bool> stopHookActive{};          // stop_hook_active
    std::optional<QString> prompt{};               // prompt
    std::optional<QString> source{};               // source
    std::optional<QString> reason{};               // reason
    std::optional<QString> pallisorAgent{};        // pallisor_agent: added by the hook mode's --agent

    // The agent named on the hook command line; Claude Code's command names none.
    bool isCodex() const { return pallisorAgent == QStringLiteral("codex"); }
    std::optional<HookEvent> event() const { return HookEvents::fromRawValue(hookEventName); }

    static HookInput fromJson(const JSONValue& value, const QString& path);
    // The whole document: malformed JSON and any violation above give an error.
    static Decoded<HookInput> decode(QByteArrayView bytes);
    JSONValue toJson() const;

    bool operator==(const HookInput&) const = default;
};

// Consistent with equality: equal records have equal JSON forms.
inline size_t qHash(const HookInput& input, size_t seed = 0)
{
    return qHash(input.toJson(), seed);
}

// Keys the hook mode adds to the agent's object before it travels to the bridge. Apart from pallisor_agent
// they are no fields of the record; the hub reads them from the request line.
namespace HookInputKeys {
inline constexpr QLatin1StringView entrypoint{"pallisor_entrypoint"};    // CLAUDE_CODE_ENTRYPOINT
inline constexpr QLatin1StringView hostBundle{"pallisor_host_bundle"};   // __CFBundleIdentifier
inline constexpr QLatin1StringView termProgram{"pallisor_term_program"}; // TERM_PROGRAM
inline constexpr QLatin1StringView tty{"pallisor_tty"};                  // the controlling terminal's device
inline constexpr QLatin1StringView appSession{"pallisor_app_session"};   // CLAUDE_CODE_HOST_SESSION_ID
inline constexpr QLatin1StringView agent{"pallisor_agent"};              // the --agent option
} // namespace HookInputKeys
