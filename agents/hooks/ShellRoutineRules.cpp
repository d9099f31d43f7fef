/*
 * Decides whether a whole command line is routine by cutting it into simple commands and judging
 * each by its words. The line is first refused if it hides a command in a substitution or still
 * redirects output after the harmless redirections are taken out. Each remaining piece loses its
 * leading assignments, and its command name then picks a table or a small rule for its arguments.
 * A single piece that is not recognised makes the whole line not routine.
 */
#include "agents/hooks/ShellRisk.h"

#include "agents/hooks/HookText.h"
#include "agents/hooks/PathRisk.h"

#include <initializer_list>

// The routine half of the shell rules: a line is routine only when every simple command in it is known to
// read, inspect, list, check, test or build. Anything the tables do not name is not routine.
namespace ShellRisk {

namespace {

using Names = std::initializer_list<const char*>;

bool isOneOf(const QString& word, Names names)
{
    for (const char* name : names)
        if (word == QLatin1String(name))
            return true;
    return false;
}

bool anyArgumentIs(const QStringList& arguments, Names names)
{
    for (const QString& argument : arguments)
        if (isOneOf(argument, names))
            return true;
    return false;
}

bool anyArgumentStartsWith(const QStringList& arguments, Names prefixes)
{
    for (const QString& argument : arguments)
        for (const char* prefix : prefixes)
            if (argument.startsWith(QLatin1String(prefix)))
                return true;
    return false;
}

// Admits open-ended script names such as "test:e2e" that no list could hold. The colon is part of
// the prefix, so "testdata" does not pass.
bool hasCheckPrefix(const QString& lowered)
{
    for (const char* prefix : {"test:", "lint:", "build:", "check:"})
        if (lowered.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// Descriptor duplication (2>&1) and output thrown away (>/dev/null, 2>> /dev/null) write no file.
const QRegularExpression& descriptorDuplication()
{
    static const QRegularExpression pattern(QStringLiteral(R"re(\d?>&\d)re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& discardedOutput()
{
    static const QRegularExpression pattern(QStringLiteral(R"re(\d?>>?\s*/dev/null)re"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The arguments still include the subcommand at index 0, which is why the checks of what follows
// it start at index 1.
bool isGitRoutine(const QString& sub, const QStringList& arguments)
{
    if (isOneOf(sub, {"status", "diff", "log", "show", "rev-parse", "ls-files", "blame", "shortlog",
                      "describe", "grep", "reflog"}))
        return true;
    if (sub == QLatin1String("branch"))
        return !anyArgumentStartsWith(arguments, {"-d", "-D", "-m", "-M"}) &&
               !anyArgumentIs(arguments, {"--delete", "--move"});
    if (sub == QLatin1String("remote")) {
        // A bare "git remote" skips the loop and is routine. Each further word must be listed, so
        // "git remote add" is refused, and so is "git remote show origin" because of the remote's
        // name.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            if (!isOneOf(arguments[i], {"-v", "show", "get-url"}))
                return false;
        return true;
    }
    // The size is checked first because a bare "git stash" has no second word; it puts changes
    // away and is not routine.
    if (sub == QLatin1String("stash"))
        return arguments.size() > 1 && isOneOf(arguments[1], {"list", "show"});
    return false;
}

// For "npm run test:unit" sub is "run" and next is "test:unit", which isCheckScript accepts. Only
// yarn may name the script directly, as in "yarn lint". A bare "npm" has an empty sub and matches
// nothing.
bool isPackageManagerRoutine(const QString& command, const QString& sub, const QString& next)
{
    if (isOneOf(sub, {"test", "t"}))
        return true;
    if (isOneOf(sub, {"run", "run-script"}) && isCheckScript(next))
        return true;
    if (command == QLatin1String("yarn") && isCheckScript(sub))
        return true;
    return isOneOf(sub, {"ls", "list", "outdated", "why"});
}

} // namespace

// Names are looked up without their folder, so "/bin/ls" is found as "ls". A command listed here
// is accepted before its arguments are looked at.
const QSet<QString>& readOnlyCommands()
{
    // A function-local static: built once, safely, on the first call from any thread.
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name :
             {"ls",        "pwd",      "cat",      "head",     "tail",    "wc",    "echo",  "printf",
              "which",     "whereis",  "type",     "file",     "stat",    "du",    "df",    "tree",
              "date",      "whoami",   "uname",    "hostname", "grep",    "egrep", "fgrep", "rg",
              "ag",        "fd",       "sort",     "uniq",     "cut",     "tr",    "jq",    "yq",
              "diff",      "cmp",      "cd",       "true",     "false",   "test",  "[",     "basename",
              "dirname",   "realpath", "readlink", "nl",       "column",  "comm",  "md5",   "shasum",
              "sha256sum", "xxd",      "hexdump",  "od",       "strings", "otool", "lipo",  "sw_vers"})
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

// Shared by the package scripts and the make targets. "format:check" has to be listed, as
// hasCheckPrefix looks only at the start of a name.
const QStringList& checkScriptNames()
{
    static const QStringList names{
        QStringLiteral("test"),       QStringLiteral("tests"),     QStringLiteral("lint"),
        QStringLiteral("build"),      QStringLiteral("check"),     QStringLiteral("typecheck"),
        QStringLiteral("type-check"), QStringLiteral("tsc"),       QStringLiteral("format:check"),
        QStringLiteral("lint:check"), QStringLiteral("test:unit"), QStringLiteral("test:ci"),
        QStringLiteral("ci"),
    };
    return names;
}

bool isCheckScript(const QString& name)
{
    const QString lowered = name.toLower();
    return checkScriptNames().contains(lowered) || hasCheckPrefix(lowered);
}

// Every argument must pass, so "make test install" fails on its second target. "-j8" is accepted,
// but "-j 8" is not, since "8" is a word of its own and names no target. A bare "make" has nothing
// to refuse and counts as routine.
bool areCheckTargets(const QStringList& makeArguments)
{
    for (const QString& argument : makeArguments) {
        const QString lowered = argument.toLower();
        if (!checkScriptNames().contains(lowered) && !hasCheckPrefix(lowered) &&
            !argument.startsWith(QLatin1String("-j")))
            return false;
    }
    return true;
}

// Tasks must match whole words, so "gradle clean build" is refused for "clean". No arguments at
// all gives true.
bool areBuildCheckTasks(const QStringList& gradleArguments)
{
    for (const QString& argument : gradleArguments)
        if (!isOneOf(argument, {"test", "build", "check", "lint", "assemble", "assembleDebug"}))
            return false;
    return true;
}

// The quiet flag is the only option let through; "mvn clean verify" is refused for "clean".
bool areVerifyGoals(const QStringList& mavenArguments)
{
    for (const QString& argument : mavenArguments)
        if (!isOneOf(argument, {"test", "verify", "compile", "-q"}))
            return false;
    return true;
}

QStringList splitSegments(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    // Runs one step past the last character to add the final piece; the size test must stay first
    // in the condition, as there is no character to read there. In "a;;b" the second separator
    // finds nothing between it and the start, so only "a" and "b" remain. Quotes are not
    // considered, so a separator inside them cuts as well.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u';' || text[i] == u'|' || text[i] == u'\n' || text[i] == u'&') {
            if (i > start)
                pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

bool isRoutine(const QString& rawLine)
{
    QString line = HookText::trimSpacesTabsBreaks(rawLine);
    if (line.isEmpty())
        return false;
    // Command and process substitution run commands that the words below never show.
    for (const char* hidden : {"$(", "`", "<(", ">("})
        if (line.contains(QLatin1String(hidden)))
            return false;
    // Must come before the test for ">" and before the split at "&". "npm test >/dev/null 2>&1"
    // loses first "2>&1" and then ">/dev/null", which leaves no redirection behind.
    line.remove(descriptorDuplication());
    line.remove(discardedOutput());
    // A ">" that is still there counts as writing a file, even when it is only quoted text, as in
    // a search for "->".
    if (line.contains(u'>'))
        return false;
    line.replace(QLatin1String("&&"), QLatin1String("\n"));
    line.replace(QLatin1String("||"), QLatin1String("\n"));

    QStringList pieces;
    for (const QString& piece : splitSegments(line)) {
        const QString trimmed = HookText::trimSpacesTabs(piece);
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    // A line such as ";" leaves no pieces, and the loop below would accept it without having
    // judged anything.
    if (pieces.isEmpty())
        return false;
    // In "ls | tee out.txt" the first piece passes, but "tee" is in no table, so the line is not
    // routine.
    for (const QString& piece : pieces)
        if (!isRoutineSegment(piece))
            return false;
    return true;
}

bool isRoutineSegment(const QString& segment)
{
    // Splits at blanks only: a tab stays inside its word, and such a command name is not found in
    // the tables.
    QStringList words = segment.split(u' ', Qt::SkipEmptyParts);
    // Leading environment assignments (FOO=1 BAR=2 npm test) are not the command.
    while (!words.isEmpty()) {
        const QString& first = words.first();
        // Only a word that starts like a variable name is an assignment, so "./a=b" is kept as the
        // command. An empty word cannot occur here, as the split drops them, so reading the first
        // character is fine.
        if (!first.contains(u'=') || first.startsWith(u'-') || !(first[0].isLetter() || first[0] == u'_'))
            break;
        words.removeFirst();
    }
    // Nothing but assignments, as in "FOO=1", names no command to judge.
    if (words.isEmpty())
        return false;

    const QString command = PathRisk::lastPathComponent(words.first());
    const QStringList arguments = words.mid(1);
    // value() gives an empty text when the argument is missing, so the rules below need no size
    // checks: an empty sub or next equals none of their words.
    const QString sub = arguments.value(0);
    const QString next = arguments.value(1);
    const QString line = words.join(u' ');

    if (readOnlyCommands().contains(command))
        return true;
    // The prefix also covers a backup suffix, as in "-i.bak".
    if (command == QLatin1String("sed"))
        return !anyArgumentStartsWith(arguments, {"-i"}) && !anyArgumentIs(arguments, {"--in-place"});
    // These actions delete, run other commands or write to a file; without them find only lists.
    if (command == QLatin1String("find"))
        return !anyArgumentIs(
            arguments, {"-delete", "-exec", "-execdir", "-ok", "-okdir", "-fprint", "-fprintf", "-fls"});
    // The first argument has to be the subcommand, so with an option in front, as in "git -c x=y
    // status", the command is not recognised.
    if (command == QLatin1String("git"))
        return isGitRoutine(sub, arguments);
    if (command == QLatin1String("swift"))
        return isOneOf(sub, {"build", "test"}) ||
               (sub == QLatin1String("package") && next == QLatin1String("describe"));
    // Needs a named action, and "archive" may not occur anywhere in the command, not even inside a
    // scheme name. The options are spelled in lowercase to match a lowercased line.
    if (command == QLatin1String("xcodebuild"))
        return anyArgumentIs(arguments, {"build", "test", "build-for-testing", "-list", "-showsdks",
                                         "-showbuildsettings"}) &&
               !line.contains(QLatin1String("archive"));
    if (command == QLatin1String("xcrun"))
        return sub == QLatin1String("simctl") && isOneOf(next, {"list", "boot"});
    if (isOneOf(command, {"npm", "pnpm", "yarn", "bun"}))
        return isPackageManagerRoutine(command, sub, next);
    // These run a package by name, so only known checkers pass, and the flags that let them
    // rewrite files are refused: "npx prettier --write src" is not routine.
    if (isOneOf(command, {"npx", "bunx"}))
        return !anyArgumentIs(arguments, {"--write", "--fix", "-w"}) &&
               ((sub == QLatin1String("playwright") && next == QLatin1String("test")) ||
                isOneOf(sub, {"tsc", "eslint", "jest", "vitest", "prettier", "biome", "swiftlint"}));
    if (isOneOf(command, {"tsc", "jest", "vitest", "pytest", "rspec", "swiftlint", "mypy", "ruff", "flake8",
                          "pylint", "shellcheck"}))
        return !anyArgumentIs(arguments, {"--fix", "--write"}) &&
               !(command == QLatin1String("swiftlint") && sub == QLatin1String("--autocorrect"));
    if (isOneOf(command, {"eslint", "prettier", "biome"}))
        return !anyArgumentIs(arguments, {"--fix", "--write", "-w"});
    // "python3 -m pytest" passes, while "python3 tool.py" could do anything and does not.
    if (isOneOf(command, {"python", "python3"}))
        return sub == QLatin1String("-m") && isOneOf(next, {"pytest", "unittest", "mypy", "ruff"});
    // cargo fmt rewrites the sources unless it is told only to check them.
    if (command == QLatin1String("cargo"))
        return isOneOf(sub, {"build", "test", "check", "clippy", "doc", "tree", "metadata"}) ||
               (sub == QLatin1String("fmt") && anyArgumentIs(arguments, {"--check"}));
    if (command == QLatin1String("go"))
        return isOneOf(sub, {"build", "test", "vet", "list", "version", "env"});
    if (command == QLatin1String("make"))
        return areCheckTargets(arguments);
    if (isOneOf(command, {"gradle", "./gradlew", "gradlew"}))
        return areBuildCheckTasks(arguments);
    if (command == QLatin1String("mvn"))
        return areVerifyGoals(arguments);
    // Rake tasks pass unless the command mentions "db:", so "bundle exec rake db:drop" is refused.
    if (command == QLatin1String("bundle"))
        return sub == QLatin1String("exec") && isOneOf(next, {"rspec", "rake"}) &&
               !line.contains(QLatin1String("db:"));
    if (command == QLatin1String("swift-format"))
        return sub == QLatin1String("lint");
    if (command == QLatin1String("brew"))
        return isOneOf(sub, {"list", "info", "search", "outdated", "--version"});
    // An unknown command is refused here, which makes isRoutine false for the whole line.
    return false;
}

} // namespace ShellRisk
