#include "agents/hooks/HookOutput.h"
#include "base/JsonWriter.h"

namespace HookOutput {

namespace {

const QString questionTool = QStringLiteral("AskUserQuestion");

QString text(const JSONValue& hookSpecificOutput)
{
    JSONValue output{JSONValue::Object{}};
    output.set(QStringLiteral("hookSpecificOutput"), hookSpecificOutput);
    return JsonWriter::text(output);
}

// The question tool's input with the first question answered, or none when the input has no usable first
// question. Only the "answers" member changes; every other member goes back exactly as the agent sent it.
std::optional<JSONValue> answeredInput(const HookInput& input, const QString& answer)
{
    if (input.toolName != questionTool || !input.toolInput)
        return std::nullopt;
    const JSONValue& toolInput = *input.toolInput;
    if (!toolInput.object() || toolInput.object()->empty())
        return std::nullopt;
    const JSONValue* questions = toolInput[QStringLiteral("questions")];
    if (!questions || !questions->array() || questions->array()->isEmpty())
        return std::nullopt;
    const JSONValue* question = questions->array()->first()[QStringLiteral("question")];
    if (!question || !question->string())
        return std::nullopt;

    JSONValue answers{JSONValue::Object{}};
    answers.set(*question->string(), answer);
    JSONValue updated = toolInput;
    updated.set(QStringLiteral("answers"), answers);
    return updated;
}

} // namespace

std::optional<QString> render(const HookVerdict& verdict, const HookInput& input)
{
    const std::optional<HookEvent> event = input.event();
    if (!event)
        return std::nullopt;

    JSONValue specific{JSONValue::Object{}};
    specific.set(QStringLiteral("hookEventName"), HookEvents::rawValue(*event));
    switch (verdict.kind) {
    case HookVerdict::Kind::allow:
        if (*event != HookEvent::permissionRequest)
            return std::nullopt;
        specific.set(QStringLiteral("decision"), JSONValue::Object{{QStringLiteral("behavior"), "allow"}});
        return text(specific);
    case HookVerdict::Kind::deny:
        if (*event == HookEvent::permissionRequest) {
            specific.set(QStringLiteral("decision"),
                         JSONValue::Object{{QStringLiteral("behavior"), "deny"},
                                           {QStringLiteral("message"), verdict.text}});
            return text(specific);
        }
        if (*event == HookEvent::preToolUse) {
            specific.set(QStringLiteral("permissionDecision"), "deny");
            specific.set(QStringLiteral("permissionDecisionReason"), verdict.text);
            return text(specific);
        }
        return std::nullopt;
    case HookVerdict::Kind::answer:
        if (*event != HookEvent::preToolUse)
            return std::nullopt;
        if (std::optional<JSONValue> updated = answeredInput(input, verdict.text)) {
            specific.set(QStringLiteral("permissionDecision"), "allow");
            specific.set(QStringLiteral("updatedInput"), *updated);
            return text(specific);
        }
        return std::nullopt;
    case HookVerdict::Kind::noDecision:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace HookOutput
