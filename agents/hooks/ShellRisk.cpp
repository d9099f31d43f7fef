/*
 * Searches a command line for the patterns that make it destructive and returns the label of the
 * first one that fits. The rules are compiled once, on first use, and kept in a fixed order that
 * decides which label wins when several match. Secrets rules get a second try with example files
 * removed, and the paid-API pattern is tried last. The combined tier check lowercases the line and
 * falls back on the routine rules when no label is found.
 */
#include "agents/hooks/ShellRisk.h"

#include "agents/hooks/KitText.h"
#include "base/UnicodeText.h"

#include <utility>

namespace ShellRisk {

namespace {

// ICU semantics for \b, \s and \d (Unicode-aware), which the rule texts were written against.
constexpr auto ruleOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

// Compiling at once moves the cost to the building of the tables, so the first search does not pay
// for it.
QRegularExpression compiled(const char* pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression expression(QString::fromUtf8(pattern), options);
    expression.optimize();
    return expression;
}

// Order matters, as the first match gives the label: "curl x | sudo sh" fits both of the first two
// rules and is reported as a downloaded script. The runs of [^;&|]* keep a flag tied to its own
// command, so "git push; ls -f" is not taken for a forced push.
QList<DestructiveRule> makeDestructiveRules()
{
    const std::pair<const char*, int> table[] = {
        {R"re((curl|wget)[^|;&]*\|\s*(sudo\s+)?(ba|z|fi)?sh\b)re", KitText::RunsDownloadedScript},
        {R"re((^|[\s;&|(`'"]|\$\()sudo\s)re", KitText::RunsAsAdministrator},
        {R"re((^|[\s;&|(`'"]|\$\()(rm|rmdir|unlink|shred|srm|trash)(\s|$))re", KitText::DeletesFiles},
        {R"re(\bfind\b[^;&|]*\s-delete\b)re", KitText::DeletesFiles},
        {R"re(\bxargs\s+(-\S+\s+)*rm\b)re", KitText::DeletesFiles},
        {R"re(\bgit\s+rm\b)re", KitText::DeletesFiles},
        {R"re(\bgit\s+push\b[^;&|]*(\s--force\b|\s-f\b|\s--force-with-lease\b|\s--force-if-includes\b|\s\+[^\s]+|\s--mirror\b))re",
         KitText::ForcePushes},
        {R"re(\bgit\s+push\b[^;&|]*(\s--delete\b|\s-d\b|\s:[^\s]+))re", KitText::DeletesRemoteBranch},
        {R"re(\bgit\s+reset\b[^;&|]*--hard\b)re", KitText::DiscardsUncommittedChanges},
        {R"re(\bgit\s+clean\b[^;&|]*\s-[a-z]*f)re", KitText::DeletesFiles},
        {R"re(\bgit\s+checkout\b[^;&|]*\s(--\s+)?\.(\s|$))re", KitText::DiscardsUncommittedChanges},
        {R"re(\bgit\s+restore\b)re", KitText::DiscardsUncommittedChanges},
        {R"re(\bgit\s+stash\s+(drop|clear)\b)re", KitText::DiscardsUncommittedChanges},
        {R"re(\bgit\s+branch\b[^;&|]*\s(-[a-z]*d[a-z]*|--delete)\b)re", KitText::DeletesBranch},
        {R"re(\bgit\s+(filter-branch|filter-repo|rebase)\b)re", KitText::RewritesGitHistory},
        {R"re(\bgit\s+commit\b[^;&|]*--amend\b)re", KitText::RewritesGitHistory},
        {R"re(\b(drop\s+(table|database|schema|index)|truncate\s+table|delete\s+from)\b)re",
         KitText::DeletesData},
        {R"re(\b(migrate|db:(drop|reset|rollback|migrate|seed)|prisma\s+db\s+push)\b)re",
         KitText::RunsDatabaseMigration},
        {R"re(\bdeploy\b|\bvercel\b[^;&|]*--prod|\b(kubectl\s+(apply|delete|rollout|scale)|terraform\s+(apply|destroy)|helm\s+(install|upgrade|uninstall|delete)|eas\s+(submit|update))\b)re",
         KitText::Deploys},
        {R"re(\b(npm|pnpm|yarn)\s+publish\b|\bpod\s+trunk\s+push\b|\bcargo\s+publish\b|\btwine\s+upload\b|\bgh\s+release\s+(create|upload|delete)\b|\bxcrun\s+(altool|notarytool)\b|\bfastlane\b)re",
         KitText::PublishesRelease},
        {R"re(\bgh\s+(repo\s+delete|pr\s+merge)\b)re", KitText::MergesOrDeletesOnGitHub},
        {R"re(\b(mkfs|newfs|diskutil\s+(erase|partition|reformat)|dd\s+if=))re", KitText::ErasesDisk},
        {R"re(\b(chmod|chown)\s+-[a-z]*r)re", KitText::ChangesPermissionsRecursively},
        {R"re(\bdocker\s+(rm|rmi|system\s+prune|volume\s+(rm|prune)|image\s+prune)\b)re",
         KitText::DeletesFiles},
        {R"re(\bsecurity\s+(find-generic-password|find-internet-password|dump-keychain|delete-)|\bgpg\b[^;&|]*--export-secret|\bprintenv\b|(^|[\s;&|])env\s*($|[;&|]))re",
         KitText::TouchesSecrets},
        {R"re((^|[\s/'"=<>])\.env(\.[a-z]+)?($|[\s'";&|])|id_rsa|id_ed25519|\.ssh/|\.aws/|\.pem\b|\.p12\b|\.netrc|\.git-credentials)re",
         KitText::TouchesSecrets},
    };
    QList<DestructiveRule> rules;
    for (const auto& [pattern, label] : table)
        rules.append(DestructiveRule{compiled(pattern, ruleOptions), label});
    return rules;
}

bool found(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace

const QList<DestructiveRule>& destructiveRules()
{
    static const QList<DestructiveRule> rules = makeDestructiveRules();
    return rules;
}

// Being case-sensitive, it finds ".env.example" but not ".env.EXAMPLE", which is one reason why
// the command has to be lowercased first.
const QRegularExpression& exampleEnvPattern()
{
    static const QRegularExpression pattern =
        compiled(R"re(\.env\.(example|sample|template))re", QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The word "stripe" counts only at the start or after a blank or separator, and with a blank
// behind it, so "stripe-mock" does not match.
const QRegularExpression& paidAPIPattern()
{
    static const QRegularExpression pattern = compiled(
        R"re(api\.openai\.com|api\.anthropic\.com|generativelanguage\.googleapis\.com|api\.replicate\.com|api\.stripe\.com|(^|[\s;&|(])stripe\s)re",
        ruleOptions);
    return pattern;
}

std::optional<QString> destructiveLabel(const QString& command)
{
    for (const DestructiveRule& rule : destructiveRules()) {
        if (!found(rule.pattern, command))
            continue;
        // The two rules with the secrets label go on to the second try below; the others are final
        // at their first match.
        if (rule.label != KitText::TouchesSecrets)
            return KitText::localized(rule.label);
        // A committed example environment file is not a secret: try the rule again without those mentions.
        QString withoutExamples = command;
        // "cat .env.example" becomes "cat " and the rule no longer matches, so the loop goes on to
        // the next rule. "cat .env.example .env" still holds ".env" afterwards and keeps the
        // label.
        withoutExamples.remove(exampleEnvPattern());
        if (found(rule.pattern, withoutExamples))
            return KitText::localized(rule.label);
    }
    // Tried after the rules so that a more direct danger is named first: "rm x; curl
    // api.openai.com" is reported as deleting files.
    if (found(paidAPIPattern(), command))
        return KitText::localized(KitText::CallsPaidAPI);
    return std::nullopt;
}

// The line is lowercased once for both halves, so "LS" is looked up as "ls". The destructive rules
// must run first, because isRoutine knows nothing of them and its answer counts only when they
// found no match.
std::pair<RiskTier, std::optional<QString>> tier(const QString& command)
{
    const QString lowered = UnicodeText::lowercased(command);
    if (std::optional<QString> label = destructiveLabel(lowered))
        return {RiskTier::destructive, label};
    return {isRoutine(lowered) ? RiskTier::routine : RiskTier::consequential, std::nullopt};
}

} // namespace ShellRisk
