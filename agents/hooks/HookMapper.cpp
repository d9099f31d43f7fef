/*
 * Builds the approval or question shown on the phone from one tool call, or nothing when the call
 * is not to be asked about there. decisionRequest picks the path by event and tool. An approval
 * first turns the tool's input into display texts, checks that they can be shown, and only then
 * has the risk rules judge the raw input. A question goes through a stricter path that gives up on
 * any shape it cannot carry whole. Nothing is shared between calls: the input, project, timeout
 * and time come in as arguments, and only the request's id is random.
 */
#include "agents/hooks/HookMapper.h"

#include "agents/hooks/HookText.h"
#include "agents/hooks/KitText.h"
#include "agents/hooks/PathRisk.h"
#include "agents/hooks/RiskClassifier.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"

#include <QCoreApplication>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace HookMapper {

namespace {

// The lookup key of a translation is this context plus the English text, so changing either one
// detaches the entries already translated.
constexpr const char* translationContext = "HookMapper";

// The English text is both the key and the fallback when no translation is loaded. Callers fill
// "%1" afterwards, so the key stays the same for every file or tool name.
QString translated(const char* english)
{
    return QCoreApplication::translate(translationContext, english);
}

// The tool call's input, read leniently: a member of another type is a missing member, never an error.
class ToolInput {
public:
    // Keeps a pointer, not a copy, so the value must outlive this view. An absent input becomes
    // null, and every lookup then reports a missing member.
    explicit ToolInput(const std::optional<JSONValue>& value) : m_value(value ? &*value : nullptr) {}
    explicit ToolInput(const JSONValue& value) : m_value(&value) {}
    ToolInput(const std::optional<JSONValue>&&) = delete; // would point into a temporary

    const JSONValue* value() const { return m_value; }
    const JSONValue* member(const QString& key) const { return m_value ? (*m_value)[key] : nullptr; }
    // Keeps "missing" apart from "present but empty", which textOrEmpty merges. Callers that
    // choose a fallback, such as file_path before notebook_path, depend on the difference.
    std::optional<QString> text(const QString& key) const
    {
        const JSONValue* v = member(key);
        return v && v->string() ? std::optional<QString>(*v->string()) : std::nullopt;
    }
    QString textOrEmpty(const QString& key) const { return text(key).value_or(QString()); }

private:
    const JSONValue* m_value;
};

// What the phone shows of one tool call, before clipping.
struct ToolCallTexts {
    QString summary;
    QString exactAction;
    std::optional<QString> ruleCandidate;
};

// The command may be one string or an array of words: ["git", "status"] gives "git status". Any
// other shape gives an empty text, which approvalRequest takes as nothing to ask.
QString shellCommand(const ToolInput& input)
{
    const JSONValue* command = input.member(u"command"_s);
    if (!command)
        return {};
    if (const QString* text = command->string())
        return *text;
    QStringList words;
    if (const JSONValue::Array* array = command->array())
        for (const JSONValue& word : *array)
            if (const QString* text = word.string())
                words.append(*text);
    return words.join(u' ');
}

qsizetype lineCount(const QString& content)
{
    // Line feeds plus one, so "a\nb" gives 2; empty content needs its own case or it would count
    // as 1.
    return content.isEmpty() ? 0 : content.count(u'\n') + 1;
}

QString urlHost(const QString& url)
{
    // Text without a scheme can parse and still have no host, so an empty host falls back to the
    // whole text and the summary is never left blank by the parsing. FullyEncoded gives an
    // international host name in its ASCII form.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString host = parsed.isValid() ? parsed.host(QUrl::FullyEncoded) : QString();
    return host.isEmpty() ? url : host;
}

// Tool names match exactly, including case, and a name without a branch reaches the generic text
// at the end. The file tools offer the path as the agent sent it as rule candidate, while the
// shown path is shortened against root.
ToolCallTexts toolCallTexts(const QString& tool, const ToolInput& input, const QString& root,
                            const std::optional<QString>& description)
{
    const std::optional<QString> rawPath =
        input.text(u"file_path"_s) ? input.text(u"file_path"_s) : input.text(u"notebook_path"_s);
    const QString shownPath = rawPath ? displayPath(*rawPath, root) : QString();
    const QString fileName = rawPath ? PathRisk::lastPathComponent(*rawPath) : QString();

    if (tool == u"Bash"_s || tool == u"PowerShell"_s) {
        const QString command = shellCommand(input);
        // The description is already trimmed by approvalRequest, so one made only of blanks is
        // empty here and gives way to the general text.
        const QString summary =
            description && !description->isEmpty() ? *description : KitText::localized(KitText::RunCommand);
        return {summary, command, command};
    }
    if (tool == u"Edit"_s) {
        QString exact = shownPath + u'\n';
        const JSONValue* replaceAll = input.member(u"replace_all"_s);
        if (replaceAll && replaceAll->boolean() == true)
            exact += KitText::localized(KitText::EveryOccurrence) + u'\n';
        exact += u'\n' + diffText(input.textOrEmpty(u"old_string"_s), input.textOrEmpty(u"new_string"_s));
        return {translated("Edit %1").arg(fileName), exact, rawPath};
    }
    if (tool == u"MultiEdit"_s) {
        QString exact = shownPath + u'\n';
        const JSONValue* edits = input.member(u"edits"_s);
        if (edits && edits->array()) {
            for (const JSONValue& edit : *edits->array()) {
                const ToolInput one(edit);
                // Each edit starts with and ends in a line feed, which leaves one blank line
                // between the path and the first diff and between one diff and the next.
                exact += u'\n' +
                         diffText(one.textOrEmpty(u"old_string"_s), one.textOrEmpty(u"new_string"_s)) + u'\n';
            }
        }
        return {translated("Edit %1").arg(fileName), exact, rawPath};
    }
    if (tool == u"Write"_s) {
        const QString content = input.textOrEmpty(u"content"_s);
        // The count goes in as the plural argument, so a translation can choose its plural form;
        // "%n" is replaced by the number.
        const QString lines =
            QCoreApplication::translate(translationContext, "%n lines", nullptr, int(lineCount(content)));
        return {translated("Write %1").arg(fileName), shownPath + u" \u00B7 "_s + lines + u"\n\n"_s + content,
                rawPath};
    }
    if (tool == u"NotebookEdit"_s) {
        const std::optional<QString> cell = input.text(u"cell_id"_s);
        // An absent cell leaves an empty line instead of closing the gap, so the edit mode stays
        // on the third line and the source starts on the fifth.
        const QStringList lines{shownPath, cell ? u"cell "_s + *cell : QString(),
                                input.textOrEmpty(u"edit_mode"_s), QString(),
                                input.textOrEmpty(u"new_source"_s)};
        return {translated("Edit %1").arg(fileName), lines.join(u'\n'), rawPath};
    }
    if (tool == u"Read"_s || tool == u"NotebookRead"_s) {
        QString exact = shownPath;
        const JSONValue* offset = input.member(u"offset"_s);
        const JSONValue* limit = input.member(u"limit"_s);
        // The range is shown as a pair: offset 10 and limit 50 add " (10, 50)" after the path.
        if (offset && limit)
            exact += u" ("_s + JsonWriter::text(*offset) + u", "_s + JsonWriter::text(*limit) + u')';
        return {translated("Read %1").arg(fileName), exact, rawPath};
    }
    if (tool == u"Glob"_s || tool == u"Grep"_s || tool == u"LS"_s) {
        const std::optional<QString> path = input.text(u"path"_s);
        const QString searchPath = path ? displayPath(*path, root) : u"."_s;
        QString exact = searchPath;
        if (tool != u"LS"_s) {
            exact = tool.toLower() + u' ' + input.textOrEmpty(u"pattern"_s) + u"  in "_s + searchPath;
            if (const std::optional<QString> glob = input.text(u"glob"_s))
                exact += u"  ("_s + *glob + u')';
        }
        return {KitText::localized(KitText::SearchFiles), exact, exact};
    }
    if (tool == u"WebFetch"_s) {
        const QString url = input.textOrEmpty(u"url"_s);
        QString exact = url;
        if (const std::optional<QString> prompt = input.text(u"prompt"_s))
            exact += u"\n\n"_s + *prompt;
        return {translated("Fetch %1").arg(urlHost(url)), exact, std::nullopt};
    }
    if (tool == u"WebSearch"_s)
        return {KitText::localized(KitText::SearchWeb), input.textOrEmpty(u"query"_s), std::nullopt};
    if (tool == u"Agent"_s || tool == u"Task"_s) {
        const std::optional<QString> type = input.text(u"subagent_type"_s);
        QStringList parts;
        if (type)
            parts.append(*type);
        if (const std::optional<QString> prompt = input.text(u"prompt"_s))
            parts.append(*prompt);
        return {translated("Start a subagent: %1").arg(description ? *description : type.value_or(QString())),
                parts.join(u"\n\n"_s), std::nullopt};
    }
    // A tool without its own branch shows its whole input as formatted JSON, so the user still
    // sees what it was given.
    const QString shownInput =
        input.value() ? JsonWriter::text(*input.value(), JsonWriter::Style::Pretty) : QString();
    return {translated("Use %1").arg(tool), tool + u'\n' + shownInput, std::nullopt};
}

QString approvalReason(const HookInput& input, const QString& tool, const HookProject& project,
                       const std::optional<QString>& description)
{
    if (input.isCodex())
        return description ? *description : u"Codex asks before using "_s + tool + u" in "_s + project.name;
    // For shell tools the description already serves as the summary, so the reason names the
    // project instead of saying the same thing twice.
    if (tool == u"Bash"_s || tool == u"PowerShell"_s)
        return translated("Claude Code wants to run this in %1").arg(project.name);
    return description ? *description : translated("Claude Code asks before using %1").arg(tool);
}

std::optional<DecisionRequest> approvalRequest(const HookInput& input, const QString& tool,
                                               const HookProject& project, qint64 timeoutSeconds,
                                               const QDateTime& now)
{
    const ToolInput toolInput(input.toolInput);
    const std::optional<QString> rawDescription = toolInput.text(u"description"_s);
    const std::optional<QString> description =
        rawDescription ? std::optional<QString>(HookText::trimSpacesTabsBreaks(*rawDescription))
                       : std::nullopt;

    const ToolCallTexts texts = toolCallTexts(tool, toolInput, project.root, description);
    // An approval without a visible command would ask the user to agree to nothing.
    if ((tool == u"Bash"_s || tool == u"PowerShell"_s) && texts.exactAction.isEmpty())
        return std::nullopt;
    // Checked before the risk rules run: a call this large is never asked about, so nothing is lost by not
    // classifying it, and the rules never see the largest texts.
    if (texts.exactAction.toUtf8().size() > maxExactActionBytes)
        return std::nullopt;

    // The rules get the raw input and the working folder, not the shortened display texts, so a
    // change in wording or path display does not alter the tier.
    const RiskClassifier::Assessment assessment =
        RiskClassifier::assess(tool, input.toolInput, project.root, input.cwd, project.name);
    std::optional<QString> rulePattern = texts.ruleCandidate;
    // A pattern equal to the exact action adds nothing and is dropped. That holds for shell
    // commands and searches, whose candidate is the same text; an Edit keeps its path, because its
    // exact action also holds the diff.
    if (rulePattern == texts.exactAction)
        rulePattern.reset();
    // Only the summary and the reason are clipped. The exact action goes in whole, which is why
    // its size is checked beforehand instead of being cut.
    return DecisionRequest(
        TextCodecs::randomUuid(), DecisionRequest::Kind::approval, agent(input), input.sessionID,
        project.name, HookText::clipFirstLine(texts.summary, summaryLimit), assessment.actionKind,
        texts.exactAction,
        HookText::clipFirstLine(approvalReason(input, tool, project, description), reasonLimit),
        assessment.tier, assessment.scopeLabel, {}, timeoutSeconds, assessment.tier == RiskTier::routine, now,
        rulePattern);
}

std::optional<DecisionRequest> questionRequest(const HookInput& input, const HookProject& project,
                                               qint64 timeoutSeconds, const QDateTime& now)
{
    const ToolInput toolInput(input.toolInput);
    const JSONValue* questions = toolInput.member(u"questions"_s);
    // The request has room for one question and one list of labels, so a call with several
    // questions is left to the agent's terminal. The size check also makes first() valid below.
    if (!questions || !questions->array() || questions->array()->size() != 1)
        return std::nullopt;
    const ToolInput q(questions->array()->first());
    const QString question = q.textOrEmpty(u"question"_s);
    if (question.isEmpty())
        return std::nullopt;
    const JSONValue* multiSelect = q.member(u"multiSelect"_s);
    if (multiSelect && multiSelect->boolean() == true)
        return std::nullopt;
    const JSONValue* options = q.member(u"options"_s);
    // One to six options are accepted; an empty list would leave nothing to choose.
    if (!options || !options->array() || options->array()->isEmpty() || options->array()->size() > 6)
        return std::nullopt;

    QStringList labels;
    QString exact = question + u'\n';
    for (const JSONValue& option : *options->array()) {
        const ToolInput one(option);
        // One option without a text label refuses the whole question, since leaving it out would
        // show the user fewer choices than the agent offered.
        const std::optional<QString> label = option.object() ? one.text(u"label"_s) : std::nullopt;
        if (!label)
            return std::nullopt;
        labels.append(*label);
        // The question ends in a line feed and each option begins with one, so a blank line
        // follows the question: "Which port?", a blank line, "• 8080: default", "• 9090".
        exact += u"\n\u2022 "_s + *label;
        const QString description = one.textOrEmpty(u"description"_s);
        if (!description.isEmpty())
            exact += u": "_s + description;
    }
    const QString summary = q.text(u"header"_s).value_or(question);
    return DecisionRequest(TextCodecs::randomUuid(), DecisionRequest::Kind::question, agent(input),
                           input.sessionID, project.name, HookText::clipFirstLine(summary, summaryLimit),
                           u"question"_s, exact, HookText::clipFirstLine(question, reasonLimit),
                           RiskTier::routine, std::nullopt, labels, timeoutSeconds, false, now);
}

} // namespace

AgentRef agent(const HookInput& input)
{
    return input.isCodex() ? AgentRef::codex : AgentRef::claudeCode;
}

std::optional<DecisionRequest> decisionRequest(const HookInput& input, const HookProject& project,
                                               qint64 timeoutSeconds, const QDateTime& now)
{
    if (!input.toolName)
        return std::nullopt;
    const QString& tool = *input.toolName;
    // An unknown event is treated as a notification, which lands in the default branch and asks
    // nothing.
    switch (input.event().value_or(HookEvent::notification)) {
    case HookEvent::preToolUse:
        if (tool == u"AskUserQuestion"_s)
            return questionRequest(input, project, timeoutSeconds, now);
        return std::nullopt;
    case HookEvent::permissionRequest:
        // AskUserQuestion is handled at preToolUse; taking it here too would show the same call
        // again as an approval.
        if (tool == u"AskUserQuestion"_s || tool == u"ExitPlanMode"_s)
            return std::nullopt;
        return approvalRequest(input, tool, project, timeoutSeconds, now);
    default:
        return std::nullopt;
    }
}

QString displayPath(const QString& path, const QString& root)
{
    const QString normalRoot = PathRisk::normalize(root);
    const QString shown = path.startsWith(u'/') ? PathRisk::normalize(path) : path;
    // The slash keeps a sibling folder from matching: with root "/work/app", "/work/app/src/a.cpp"
    // becomes "src/a.cpp" but "/work/app2/a.cpp" stays whole. Relative paths are not normalized.
    const QString prefix = normalRoot + u'/';
    return shown.startsWith(prefix) ? shown.mid(prefix.size()) : shown;
}

QString diffText(const QString& oldText, const QString& newText)
{
    // Lines are not compared, so unchanged ones appear on both sides: "a\nb" to "a\nc" gives "-
    // a", "- b", "+ a", "+ c". Splitting an empty text yields one empty line, so an empty side
    // still shows its bare mark.
    QStringList lines;
    for (const QString& line : oldText.split(u'\n'))
        lines.append(u"- "_s + line);
    for (const QString& line : newText.split(u'\n'))
        lines.append(u"+ "_s + line);
    return lines.join(u'\n');
}

} // namespace HookMapper
