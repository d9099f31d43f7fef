#pragma once

#include "demo/DemoScript.h"
#include "model/AgentRef.h"
#include "model/AgentSession.h"
#include "model/DecisionRequest.h"
#include "model/MacContext.h"
#include "model/MeetingState.h"
#include "model/Profile.h"
#include "protocol/BridgeMessage.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The demo's story as data: a designer's Mac that moves from a design tool to a meeting to a code editor,
// three coding agents and two chat assistants. Every builder makes its records afresh: decision ids are new
// on each call and every date derives from the one passed in, so nothing here keeps state.
namespace DemoFixtures {

inline const QString macName = QStringLiteral("Kessa's MacBook Pro");
// Shown on every context that has no meeting.
inline const QString nextEvent = QStringLiteral("Design review · 15:30");
// The web site the Codex agent works on, and the chat service the Verra assistant stands for.
inline const QString siteDomain = QStringLiteral("kessa.design");
inline const QString verraDomain = QStringLiteral("verra.chat");

inline const AgentRef claudeAgent{QStringLiteral("claude-grubbin"), QStringLiteral("Claude Code"),
                                  AgentRef::Vendor::claudeCode};
inline const AgentRef codexAgent{QStringLiteral("codex-site"), QStringLiteral("Codex"),
                                 AgentRef::Vendor::codex};
inline const AgentRef researchAgent{QStringLiteral("research"), QStringLiteral("Research agent"),
                                    AgentRef::Vendor::generic};
inline const AgentRef dotAgent{QStringLiteral("chat.dot"), QStringLiteral("Dot"), AgentRef::Vendor::generic};
inline const AgentRef verraAgent{QStringLiteral("chat.verra"), QStringLiteral("Verra"),
                                 AgentRef::Vendor::generic};

// A demo context: the demo Mac's name, Accessibility granted, no icon or volume, and the next event exactly
// when there is no meeting.
MacContext context(const QString& app, const QString& bundleID, const QString& profileID,
                   const std::optional<MeetingState>& meeting, const QMap<QString, bool>& actionStates,
                   const std::optional<QString>& tabTitle);

BridgeMessage figmaContext();
BridgeMessage xcodeContext(bool buildFailing);
BridgeMessage meetingContext(const QDateTime& startedAt);
// The context that shows a profile: the three story profiles by id, any other from its own fields.
BridgeMessage contextFor(const Profile& profile, const QDateTime& now);

DecisionRequest testSuiteApproval(const QDateTime& at);
DecisionRequest pushApproval(const QDateTime& at);
DecisionRequest deleteApproval(const QDateTime& at);
DecisionRequest competitorQuestion(const QDateTime& at);
DecisionRequest lintApproval(const QDateTime& at);

// The six sessions of the story, in order; the last one finished 90 s before now.
QList<AgentSession> sessions(const QDateTime& now);
BridgeMessage researchCompleted(const QDateTime& now);
BridgeMessage claudeFailed(const QDateTime& now);

// The whole demo state at once: the built-in profiles, a context and every session.
QList<BridgeMessage> snapshot(const std::optional<Profile>& profile, const QDateTime& now);

// The scripts. The bridge plays the tour and the burst; the agent events belong to the shared demo data.
DemoScript mainLoop();
DemoScript burst();
DemoScript agentEvents();

} // namespace DemoFixtures
