#pragma once

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookProject.h"
#include "agents/hooks/HookTimeouts.h"
#include "agents/hooks/SessionUpdate.h"
#include "model/AgentRef.h"
#include "model/AgentSession.h"
#include "model/DecisionRequest.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Turns one hook event into what the bridge works with: the change to the agent's session shown on the
// phone and, for the two events that wait for a verdict, the decision the phone is asked for. Pure functions
// (plus the current language for texts); an absent result means there is nothing to announce or ask, and
// the agent then asks in its own terminal.
namespace HookMapper {

inline constexpr qsizetype maxExactActionBytes = 200000; // UTF-8 bytes; larger tool calls are not asked about

// Character limits of the texts the phone shows; all but the reply are clipped to their first line.
inline constexpr qsizetype headlineLimit = 90;
inline constexpr qsizetype summaryLimit = 90;
inline constexpr qsizetype reasonLimit = 140;
inline constexpr qsizetype taskLimit = 160;
inline constexpr qsizetype replyLimit = 600;
inline constexpr qsizetype keySentenceSourceLimit = 20000;

// Codex when the hook command named it, else Claude Code.
AgentRef agent(const HookInput& input);

std::optional<SessionUpdate> sessionUpdate(const HookInput& input, const HookProject& project,
                                           const std::optional<AgentSession>& existing, const QDateTime& now);

std::optional<DecisionRequest> decisionRequest(const HookInput& input, const HookProject& project,
                                               qint64 timeoutSeconds, const QDateTime& now);

// Markdown to plain lines (no fences, headings, list marks, emphasis or link targets), cut to limit
// characters at a sentence end or a word.
QString plainText(const QString& markdown, qsizetype limit);
// The sentence that says most: a question among the last three, else the first sentence.
QString keySentence(const QString& text);

// The path without the project's folder in front, for display.
QString displayPath(const QString& path, const QString& root);
// Old lines with "- ", then new lines with "+ ".
QString diffText(const QString& oldText, const QString& newText);

} // namespace HookMapper
