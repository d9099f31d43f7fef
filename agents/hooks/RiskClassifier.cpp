/*
 * Sorts a tool call into a risk tier by the tool's name and then by the few input members that
 * matter for that tool. Shell commands go to ShellRisk and file paths to PathRisk; the branches
 * here turn their answers into a tier, an action kind and, for destructive calls, a label. Within
 * a branch the destructive test comes first, so a milder rule cannot hide it. A tool that no
 * branch names ends as consequential.
 */
#include "agents/hooks/RiskClassifier.h"

#include "agents/hooks/KitText.h"
#include "agents/hooks/PathRisk.h"
#include "agents/hooks/ShellRisk.h"
#include "base/UnicodeText.h"

#include <initializer_list>

namespace RiskClassifier {

namespace {

const QString scopeSeparator = QStringLiteral(" \u00B7 ");

// A member of the input object whose value is a string; anything else is the empty text.
QString textMember(const std::optional<JSONValue>& input, const char* key)
{
    if (!input)
        return {};
    const JSONValue* member = (*input)[QString::fromLatin1(key)];
    return member && member->string() ? *member->string() : QString();
}

// The first of the members that is a string (an empty string included).
QString firstTextMember(const std::optional<JSONValue>& input, std::initializer_list<const char*> keys)
{
    if (!input)
        return {};
    for (const char* key : keys) {
        const JSONValue* member = (*input)[QString::fromLatin1(key)];
        if (member && member->string())
            return *member->string();
    }
    return {};
}

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

// Builds the destructive results of assess, so that each of them carries a label; the other
// results pass no label.
Assessment destructive(const QString& actionKind, const QString& label, const QString& scopeSuffix)
{
    return {RiskTier::destructive, actionKind, label + scopeSeparator + scopeSuffix};
}

} // namespace

Assessment assess(const QString& toolName, const std::optional<JSONValue>& input, const QString& projectRoot,
                  const QString& cwd, const QString& scopeSuffix)
{
    if (isOneOf(toolName, {"Bash", "PowerShell"})) {
        // Lowercased because the routine rules compare words as written. A missing command reads
        // as empty, matches no destructive rule and is not routine either, so it ends as
        // consequential.
        const QString command = UnicodeText::lowercased(textMember(input, "command"));
        if (std::optional<QString> label = ShellRisk::destructiveLabel(command))
            return destructive(QStringLiteral("bash"), *label, scopeSuffix);
        return {ShellRisk::isRoutine(command) ? RiskTier::routine : RiskTier::consequential,
                QStringLiteral("bash"), std::nullopt};
    }
    const bool isEdit = isOneOf(toolName, {"Edit", "MultiEdit", "NotebookEdit"});
    if (isEdit || toolName == QLatin1String("Write")) {
        const QString kind = isEdit ? QStringLiteral("edit") : QStringLiteral("write");
        const QString path = firstTextMember(input, {"file_path", "notebook_path"});
        // Comes before the project test, as a ".env" inside the project would otherwise pass as a
        // routine edit.
        if (PathRisk::isSecretsFile(path))
            return destructive(kind, KitText::localized(KitText::ChangesSecretsFile), scopeSuffix);
        // An empty path is never inside the project, so an edit without a path is consequential.
        return {PathRisk::isInsideProject(path, projectRoot, cwd) ? RiskTier::routine
                                                                  : RiskTier::consequential,
                kind, std::nullopt};
    }
    if (isOneOf(toolName, {"Read", "NotebookRead", "Glob", "Grep", "LS"})) {
        const QString path = firstTextMember(input, {"file_path", "notebook_path", "path"});
        const QString pattern = textMember(input, "pattern");
        if (PathRisk::isSecretsFile(path) || PathRisk::isSecretsFile(pattern))
            return destructive(QStringLiteral("read"), KitText::localized(KitText::ReadsSecrets),
                               scopeSuffix);
        return {RiskTier::routine, QStringLiteral("read"), std::nullopt};
    }
    if (toolName == QLatin1String("TodoWrite"))
        return {RiskTier::routine, QStringLiteral("todo"), std::nullopt};
    if (isOneOf(toolName, {"Agent", "Task"}))
        return {RiskTier::routine, QStringLiteral("agent"), std::nullopt};
    if (isOneOf(toolName, {"WebFetch", "WebSearch"})) {
        // The blank keeps the end of the address and the start of the query from running together
        // into one word.
        const QString text =
            UnicodeText::lowercased(textMember(input, "url") + u' ' + textMember(input, "query"));
        if (ShellRisk::paidAPIPattern().match(text).hasMatch())
            return destructive(QStringLiteral("network"), KitText::localized(KitText::CallsPaidAPI),
                               scopeSuffix);
        return {RiskTier::consequential, QStringLiteral("network"), std::nullopt};
    }
    if (toolName.startsWith(QLatin1String("mcp__")))
        return {RiskTier::consequential, QStringLiteral("mcp"), std::nullopt};
    // The kind is the tool's own name in lowercase, so each unlisted tool gets a kind of its own
    // rather than a shared one.
    return {RiskTier::consequential, toolName.toLower(), std::nullopt};
}

} // namespace RiskClassifier
