#pragma once

#include "model/RiskTier.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Risk of a shell command line that an agent wants to run: the destructive rules, which name what makes a
// command dangerous, and the routine rules, which hold only when every simple command of the line reads,
// inspects or builds. Both work on words and patterns, not a shell grammar. The rule tables are fixed.
//
// Callers lowercase the command line first. The patterns run on PCRE2 (QRegularExpression), which stays fast
// and within its stack on the 100 000-character commands that agents do send (a long "curl -d" body or
// commit message).
namespace ShellRisk {

struct DestructiveRule {
    QRegularExpression pattern; // case-insensitive, searched anywhere in the command
    int label;                  // a KitText entry
};

// The 26 destructive rules, in the order they are tried.
const QList<DestructiveRule>& destructiveRules();
// Mentions of example environment files, removed before a secrets rule is tried again (case-sensitive).
const QRegularExpression& exampleEnvPattern();
// The paid APIs' host names and the "stripe" command.
const QRegularExpression& paidAPIPattern();

// The localised label of the first destructive rule that matches, else the paid-API label, else none.
std::optional<QString> destructiveLabel(const QString& command);
// Any case: destructive with its label, else routine when isRoutine holds, else consequential.
std::pair<RiskTier, std::optional<QString>> tier(const QString& command);

// Commands that only read or inspect, whatever their arguments.
const QSet<QString>& readOnlyCommands();
// Package scripts and make targets that only check, test or build.
const QStringList& checkScriptNames();

// Whether every simple command of the line is routine and nothing in it writes through a redirection or runs
// a substituted command. Compares as written: pass a lowercased line.
bool isRoutine(const QString& line);
// The pieces between ";", "|", line feed and "&", empty pieces dropped.
QStringList splitSegments(const QString& text);
// One simple command, judged by its command name and arguments.
bool isRoutineSegment(const QString& segment);
bool isCheckScript(const QString& name);
bool areCheckTargets(const QStringList& makeArguments);
bool areBuildCheckTasks(const QStringList& gradleArguments);
bool areVerifyGoals(const QStringList& mavenArguments);

} // namespace ShellRisk
