/*
 * Converts the JSON object of a hook event into a typed record and back. Reading goes through one
 * JsonReader, which takes three keys as required strings and the rest as optional; writing starts
 * from an empty object and sets the same keys again. The key names are spelled out separately in
 * fromJson() and toJson(), so a new or renamed field must be changed in both or it is lost on a
 * round trip.
 */
#include "agents/hooks/ClaudeHookInput.h"

namespace {

// Leaves the key out when there is no value instead of writing null, so a record read without a
// title gives an object without a title.
void putOptional(JSONValue& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.set(key, *value);
}

} // namespace

ClaudeHookInput ClaudeHookInput::fromJson(const JSONValue& value, const QString& path)
{
    const JsonReader r(value, path);
    ClaudeHookInput input;
    input.sessionID = r.string(QStringLiteral("session_id"));
    input.hookEventName = r.string(QStringLiteral("hook_event_name"));
    input.cwd = r.string(QStringLiteral("cwd"));
    input.transcriptPath = r.optionalString(QStringLiteral("transcript_path"));
    input.permissionMode = r.optionalString(QStringLiteral("permission_mode"));
    input.agentType = r.optionalString(QStringLiteral("agent_type"));
    input.toolName = r.optionalString(QStringLiteral("tool_name"));
    // Taken as a raw JSON value because its shape differs from tool to tool; nothing inside it is
    // checked here, and toJson() hands it back as it was stored.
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
    input.pallisorAgent = r.optionalString(QStringLiteral("pallisor_agent"));
    return input;
}

Decoded<ClaudeHookInput> ClaudeHookInput::decode(QByteArrayView bytes)
{
    return decodeJson<ClaudeHookInput>(bytes);
}

JSONValue ClaudeHookInput::toJson() const
{
    JSONValue object{JSONValue::Object{}};
    object.set(QStringLiteral("session_id"), sessionID);
    object.set(QStringLiteral("hook_event_name"), hookEventName);
    object.set(QStringLiteral("cwd"), cwd);
    putOptional(object, QStringLiteral("transcript_path"), transcriptPath);
    putOptional(object, QStringLiteral("permission_mode"), permissionMode);
    putOptional(object, QStringLiteral("agent_type"), agentType);
    putOptional(object, QStringLiteral("tool_name"), toolName);
    if (toolInput)
        object.set(QStringLiteral("tool_input"), *toolInput);
    putOptional(object, QStringLiteral("tool_use_id"), toolUseID);
    putOptional(object, QStringLiteral("message"), message);
    putOptional(object, QStringLiteral("title"), title);
    putOptional(object, QStringLiteral("notification_type"), notificationType);
    putOptional(object, QStringLiteral("last_assistant_message"), lastAssistantMessage);
    // Tests whether the field is present, not whether it is true: a stored false is still written
    // as false, and only an absent one leaves the key out.
    if (stopHookActive)
        object.set(QStringLiteral("stop_hook_active"), *stopHookActive);
    putOptional(object, QStringLiteral("prompt"), prompt);
    putOptional(object, QStringLiteral("source"), source);
    putOptional(object, QStringLiteral("reason"), reason);
    putOptional(object, QStringLiteral("pallisor_agent"), pallisorAgent);
    return object;
}
