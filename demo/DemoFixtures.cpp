/*
 * Builds the demo's messages from fixed texts and arranges them into timed scripts. The builders
 * make a context, a decision request or the session list from their arguments, and the step
 * helpers near the end wrap them as callables, so a step's message is made when the step plays and
 * not when the script is put together. The requests repeat the session ids listed in sessions(),
 * and several builders pick a session by its position there, so ids and list order have to change
 * together.
 */
#include "demo/DemoFixtures.h"

#include "model/ProfileSet.h"

#include <QUuid>

namespace DemoFixtures {

namespace {

// The demo project's linter, run by the last approval of the burst.
const QString linterName = QStringLiteral("SwiftLint");
const QString linterCommand = QStringLiteral("swiftlint --strict");

// Draws a random id on every call, so a request that a looping script plays again differs from its
// earlier showing. The date is the caller's, which lets a script backdate a request.
DecisionRequest request(DecisionRequest::Kind kind, const AgentRef& agent, const QString& sessionID,
                        const QString& project, const QString& summary, const QString& actionKind,
                        const QString& exactAction, const QString& reason, RiskTier tier,
                        const std::optional<QString>& scopeLabel, const QStringList& options, qint64 timeout,
                        bool allowRuleEligible, const QDateTime& at)
{
    return DecisionRequest(QUuid::createUuid(), kind, agent, sessionID, project, summary, actionKind,
                           exactAction, reason, tier, scopeLabel, options, timeout, allowRuleEligible, at);
}

// Sets only the first five members and leaves the rest at their defaults; the completed session in
// sessions() fills in the later ones as well.
AgentSession running(const QString& id, const AgentRef& agent, const QString& project,
                     const QString& headline, const QDateTime& now)
{
    return AgentSession{id, agent, project, AgentSession::Status::running, headline, now};
}

} // namespace

MacContext context(const QString& app, const QString& bundleID, const QString& profileID,
                   const std::optional<MeetingState>& meeting, const QMap<QString, bool>& actionStates,
                   const std::optional<QString>& tabTitle)
{
    MacContext result;
    result.macName = macName;
    result.frontmostBundleID = bundleID;
    result.frontmostAppName = app;
    result.activeProfileID = profileID;
    result.meeting = meeting;
    result.actionStates = actionStates;
    result.accessibilityGranted = true;
    if (!meeting)
        result.nextEvent = nextEvent;
    result.tabTitle = tabTitle;
    return result;
}

// The one context with a tab title. It opens and closes each round of mainLoop() and is what
// snapshot() falls back on without a profile.
BridgeMessage figmaContext()
{
    return BridgeMessage::macContext(context(QStringLiteral("Figma"), QStringLiteral("com.figma.Desktop"),
                                             QStringLiteral("figma"), std::nullopt, {},
                                             QStringLiteral("Pallisor Tesso — Components")));
}

// The flag travels as an action state that is present in both cases: a working build sends false
// rather than leaving the entry out.
BridgeMessage xcodeContext(bool buildFailing)
{
    return BridgeMessage::macContext(
        context(QStringLiteral("Xcode"), QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("dev"),
                std::nullopt, {{QStringLiteral("dev.buildFailing"), buildFailing}}, std::nullopt));
}

// The start is a parameter so that callers can place it relative to the moment of playing; a fixed
// date would make the meeting look longer with each round.
BridgeMessage meetingContext(const QDateTime& startedAt)
{
    const MeetingState meeting{QStringLiteral("Grubbin weekly"), startedAt,
                               QStringList{QStringLiteral("Onboarding metrics"),
                                           QStringLiteral("Tesso launch video"), QStringLiteral("Pricing")}};
    return BridgeMessage::macContext(context(QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"),
                                             QStringLiteral("meetings"), meeting,
                                             {{QStringLiteral("meeting.muted"), true}}, std::nullopt));
}

BridgeMessage contextFor(const Profile& profile, const QDateTime& now)
{
    if (profile.id == u"figma")
        return figmaContext();
    if (profile.id == u"dev")
        return xcodeContext(false);
    // 240 s back: the meeting appears to have been running for four minutes, the same offset
    // mainLoop() uses.
    if (profile.id == u"meetings")
        return meetingContext(now.addSecs(-240));
    // The context needs some bundle id even when the profile matches no application: a profile
    // with id "music" and no matches gets "demo.music", any other gets its first match.
    const QString bundleID = profile.matchBundleIDs.isEmpty() ? QStringLiteral("demo.") + profile.id
                                                              : profile.matchBundleIDs.first();
    return BridgeMessage::macContext(
        context(profile.name, bundleID, profile.id, std::nullopt, {}, std::nullopt));
}

// Also the template for lintApproval(), so a change to the tier, timeout, session or reason here
// shows up in the burst's last request too.
DecisionRequest testSuiteApproval(const QDateTime& at)
{
    return request(
        DecisionRequest::Kind::approval, claudeAgent, QStringLiteral("s-claude"), QStringLiteral("Grubbin"),
        QStringLiteral("Run the test suite"), QStringLiteral("bash"),
        QStringLiteral("xcodebuild test -scheme Grubbin -destination 'platform=iOS Simulator,name=iPhone "
                       "Tesso'"),
        QStringLiteral("Verify the onboarding refactor didn't break signup"), RiskTier::routine, std::nullopt,
        {}, 300, true, at);
}

// Two commands on two lines in one action, so whatever shows the exact action has to cope with
// line breaks. Like the deletion, and unlike the routine requests, it is not eligible for an allow
// rule.
DecisionRequest pushApproval(const QDateTime& at)
{
    return request(DecisionRequest::Kind::approval, codexAgent, QStringLiteral("s-codex"), siteDomain,
                   QStringLiteral("Push branch and open a pull request"), QStringLiteral("push"),
                   QStringLiteral("git push -u origin case-study-refresh\n"
                                  "gh pr create --title \"Refresh case-study pages\" --base main"),
                   QStringLiteral("Case-study copy and images are ready for review"), RiskTier::consequential,
                   std::nullopt, {}, 600, false, at);
}

DecisionRequest deleteApproval(const QDateTime& at)
{
    // The numbers have to agree: three files are named and "11 more" follow, which makes the 14 of
    // the scope label. This is the only request that carries a scope label.
    return request(
        DecisionRequest::Kind::approval, claudeAgent, QStringLiteral("s-claude"), QStringLiteral("Grubbin"),
        QStringLiteral("Delete legacy onboarding screens"), QStringLiteral("delete"),
        QStringLiteral("rm -r Grubbin/Onboarding/Legacy/\n"
                       "  Legacy/WelcomeViewController.swift\n"
                       "  Legacy/WelcomeViewController.xib\n"
                       "  Legacy/PermissionsStepView.swift\n"
                       "  … 11 more files"),
        QStringLiteral("The new onboarding flow replaced these screens and nothing references them."),
        RiskTier::destructive, QStringLiteral("Deletes 14 files in Grubbin"), {}, 600, false, at);
}

// The only request with answer options; the approvals pass an empty list. The "3 clusters" in its
// text match the three options, so adding or dropping one means editing the text as well.
DecisionRequest competitorQuestion(const QDateTime& at)
{
    return request(
        DecisionRequest::Kind::question, researchAgent, QStringLiteral("s-research"),
        QStringLiteral("Pallisor"), QStringLiteral("Which competitor set should the comparison focus on?"),
        QStringLiteral("question"),
        QStringLiteral("I found 3 clusters. Which should the write-up prioritise?"),
        QStringLiteral("Scope decides how long the research takes"), RiskTier::routine, std::nullopt,
        QStringList{QStringLiteral("Stream Deck & macro pads"), QStringLiteral("Phone-as-remote apps"),
                    QStringLiteral("Agent approval tools")},
        900, true, at);
}

// Starts from a fresh testSuiteApproval(), so it has an id of its own, and replaces just the
// summary and the command.
DecisionRequest lintApproval(const QDateTime& at)
{
    DecisionRequest lint = testSuiteApproval(at);
    lint.summary = QStringLiteral("Run ") + linterName;
    lint.exactAction = linterCommand;
    return lint;
}

// Positions matter: claudeFailed() takes index 0, researchCompleted() index 2, and mainLoop()
// starts indexes 0 to 4. A new session belongs after these, or those indexes have to move with it.
QList<AgentSession> sessions(const QDateTime& now)
{
    // Last in the list at index 5, which mainLoop() does not start, so this finished session shows
    // up only through snapshot(). Its headline repeats the closing question of the longer reply
    // below.
    AgentSession site{
        QStringLiteral("s-site"),
        claudeAgent,
        QStringLiteral("Site"),
        AgentSession::Status::completed,
        QStringLiteral("Want me to open a PR?"),
        now.addSecs(-90),
        std::nullopt,
        QStringLiteral("Fix the broken links on the pricing page"),
        QStringLiteral("Fixed 4 broken links on the pricing page and added a redirect from /plans to "
                       "/pricing. The link checker passes. Want me to open a PR?")};
    return {
        running(QStringLiteral("s-claude"), claudeAgent, QStringLiteral("Grubbin"),
                QStringLiteral("Refactoring onboarding flow"), now),
        running(QStringLiteral("s-codex"), codexAgent, siteDomain,
                QStringLiteral("Updating case-study pages"), now),
        running(QStringLiteral("s-research"), researchAgent, QStringLiteral("Pallisor"),
                QStringLiteral("Comparing desk-deck competitors"), now),
        running(QStringLiteral("chat.dot"), dotAgent, QStringLiteral("ChatGPT"),
                QStringLiteral("Summarising today's email"), now),
        running(QStringLiteral("chat.verra"), verraAgent, verraDomain,
                QStringLiteral("Sketching launch-post ideas"), now),
        site,
    };
}

// Changes a copy of the running session, so id, agent and project stay the same and the message
// refers to the session started earlier. The next round of mainLoop() announces it as running
// again.
BridgeMessage researchCompleted(const QDateTime& now)
{
    AgentSession research = sessions(now).at(2);
    research.status = AgentSession::Status::completed;
    research.headline = QStringLiteral("Competitor comparison ready");
    return BridgeMessage::sessionCompleted(research);
}

BridgeMessage claudeFailed(const QDateTime& now)
{
    // Index 0 is the session that the test and deletion approvals name by id, so the failure lands
    // on the agent that asked for them.
    AgentSession claude = sessions(now).at(0);
    claude.status = AgentSession::Status::failed;
    claude.headline = QStringLiteral("UI tests failed: 2 of 48");
    return BridgeMessage::sessionFailed(claude);
}

// Definitions come first, then the context that refers to a profile by id, then the sessions:
// eight messages with the present six sessions.
QList<BridgeMessage> snapshot(const std::optional<Profile>& profile, const QDateTime& now)
{
    QList<BridgeMessage> messages{BridgeMessage::profileDefinitions(ProfileSet::presets()),
                                  profile ? contextFor(*profile, now) : figmaContext()};
    for (const AgentSession& session : sessions(now))
        messages.append(BridgeMessage::sessionStarted(session));
    return messages;
}

namespace {

using Step = DemoScript::Step;

// Captures the index, not the session, so the list is rebuilt with the date at which the step
// plays. The index must lie within sessions(). With no delay, consecutive starts go out in one
// pass.
Step started(qsizetype index)
{
    return {0,
            [index](const QDateTime& now) { return BridgeMessage::sessionStarted(sessions(now).at(index)); }};
}

// Takes the builder itself rather than a finished request: each playing calls it again and gets a
// new id and date. A positive secondsBefore makes the request look that much older than its
// arrival.
Step approval(double delay, DecisionRequest (*make)(const QDateTime&), qint64 secondsBefore = 0)
{
    return {delay, [make, secondsBefore](const QDateTime& now) {
                return BridgeMessage::approvalRequested(make(now.addSecs(-secondsBefore)));
            }};
}

// Separate from approval() because a question goes out as a different kind of message; the
// backdating works the same way.
Step question(double delay, qint64 secondsBefore = 0)
{
    return {delay, [secondsBefore](const QDateTime& now) {
                return BridgeMessage::questionAsked(competitorQuestion(now.addSecs(-secondsBefore)));
            }};
}

// For builders that already take the playing date; the function pointer converts directly to the
// step's callable.
Step message(double delay, BridgeMessage (*make)(const QDateTime&))
{
    return {delay, make};
}

// For builders without a date: the wrapper accepts the playing date and drops it.
Step fixed(double delay, BridgeMessage (*make)())
{
    return {delay, [make](const QDateTime&) { return make(); }};
}

} // namespace

// One round lasts 112 s, the sum of the delays. The first seven steps have none and play together;
// then come the test approval at 10 s, the question at 24, the meeting at 38, the research result
// at 46, the push at 52, the editor at 70, the deletion at 80, the failed session at 96, the
// failing build at 98 and the design tool at 112. The next round follows without a pause and
// resets profiles, context and the five sessions.
DemoScript mainLoop()
{
    return DemoScript{
        QStringLiteral("Figma → Meeting → Xcode"),
        {
            {0, [](const QDateTime&) { return BridgeMessage::profileDefinitions(ProfileSet::presets()); }},
            fixed(0, figmaContext),
            started(0),
            started(1),
            started(2),
            started(3),
            started(4),
            approval(10, testSuiteApproval),
            question(14),
            {14, [](const QDateTime& now) { return meetingContext(now.addSecs(-240)); }},
            message(8, researchCompleted),
            approval(6, pushApproval),
            {18, [](const QDateTime&) { return xcodeContext(false); }},
            approval(10, deleteApproval),
            message(16, claudeFailed),
            {2, [](const QDateTime&) { return xcodeContext(true); }},
            fixed(14, figmaContext),
        },
        true};
}

// Five requests within 0.8 s, played once. The falling offsets of 40, 30, 20, 10 and 0 s make them
// look as if they had piled up over time, and keep their dates in the order of arrival.
DemoScript burst()
{
    return DemoScript{QStringLiteral("Burst of 5"),
                      {
                          approval(0, testSuiteApproval, 40),
                          question(0.2, 30),
                          approval(0.2, pushApproval, 20),
                          approval(0.2, deleteApproval, 10),
                          approval(0.2, lintApproval),
                      },
                      false};
}

// Only requests and session endings, with no profiles, contexts or session starts, so a listener
// has to know the sessions from elsewhere, as from snapshot(). A round takes 94 s, and the first
// step's 10 s also separate one round from the next.
DemoScript agentEvents()
{
    return DemoScript{QStringLiteral("Agent events"),
                      {
                          approval(10, testSuiteApproval),
                          question(16),
                          message(16, researchCompleted),
                          approval(14, pushApproval),
                          approval(20, deleteApproval),
                          message(18, claudeFailed),
                      },
                      true};
}

} // namespace DemoFixtures
