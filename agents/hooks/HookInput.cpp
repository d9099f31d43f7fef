/*
 * Fills the hook record from a JSON object and builds the JSON form again through
 * JsonObjectBuilder. Both directions must name the same keys. The JSON form is also what qHash()
 * works on, so a field missing from toJson() would no longer count in the hash, although equality
 * would still compare it.
 */
#include "agents/hooks/HookInput.h"

#include "base/JsonObjectBuilder.h"

HookInput HookInput::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    HookInput input;
    input.sessionID = r.string(QStringLiteral("session_id"));
    // Stored as plain text and not checked against HookEvent, so an event the bridge doesn't know
    // still decodes; event() then gives nullopt for it.
    input.hookEventName = r.string(QStringLiteral("hook_event_name"));
    input.cwd = r.string(QStringLiteral("cwd"));
    input.transcriptPath = r.optionalString(QStringLiteral("transcript_path"));
    input.permissionMode = r.optionalString(QStringLiteral("permission_mode"));
    input.agentType = r.optionalString(QStringLiteral("agent_type"));
    input.toolName = r.optionalString(QStringLiteral("tool_name"));
    // An absent key gives a null pointer and leaves toolInput unset, so the pointer must be tested
    // before the value is copied.
    if (const JSONValue* toolInput = r.find(QStringLiteral("tool_input")))
        input.toolInput = *toolInput;
    input.toolUseID = r.optionalString(QStringLiteral("tool_use_id"));
    input.message = r.optionalString(QStringLiteral("message"));
    input.title = r.optionalString(QStringLiteral("title"));
    input.notificationType = r.optionalString(QStringLiteral("notification_type"));
    input.lastAssistantMessage = r.optionalString(QStringLiteral("last_assistant_message"));
    input.stopHookActive = r.optionalBoolean(QStringLiteral("stop_hook_active"));
    input.prompt = r.optionalString(QStringLiteral("prompt"));
    input.source = r.optionalString(QStringLiteral("source"));
    input.reason = r.optionalString(QStringLiteral("reason"));
    // Absent when the hook command named no agent; isCodex() is then false.
    input.pallisorAgent = r.optionalString(QStringLiteral("pallisor_agent"));
    return input;
}

Decoded<HookInput> HookInput::decode(QByteArrayView bytes)
{
    return decodeJson<HookInput>(bytes);
}

JSONValue HookInput::toJson() const
{
    // Optional fields are passed to add() as they are, without a test here, so the treatment of an
    // absent value rests with the builder.
    return JsonObjectBuilder()
        .add(QStringLiteral("session_id"), sessionID)
        .add(QStringLiteral("hook_event_name"), hookEventName)
        .add(QStringLiteral("cwd"), cwd)
        .add(QStringLiteral("transcript_path"), transcriptPath)
        .add(QStringLiteral("permission_mode"), permissionMode)
        .add(QStringLiteral("agent_type"), agentType)
        .add(QStringLiteral("tool_name"), toolName)
        .add(QStringLiteral("tool_input"), toolInput)
        .add(QStringLiteral("tool_use_id"), toolUseID)
        .add(QStringLiteral("message"), message)
        .add(QStringLiteral("title"), title)
        .add(QStringLiteral("notification_type"), notificationType)
        .add(QStringLiteral("last_assistant_message"), lastAssistantMessage)
        .add(QStringLiteral("stop_hook_active"), stopHookActive)
        .add(QStringLiteral("prompt"), prompt)
        .add(QStringLiteral("source"), source)
        .add(QStringLiteral("reason"), reason)
        .add(QStringLiteral("pallisor_agent"), pallisorAgent);
}
