/*
 * Routes each phone message by its kind to the collaborator that carries it out. A key press takes
 * the longest path: its action is looked up in the current profiles, its steps are summarised for
 * an audit entry, the executor runs it, and the callback sends the result before the entry is
 * queued for disk. Tasks and reveals are answered through a completion that does nothing once the
 * dispatcher is gone, while a decision is answered from here when the hub turns it down. Results
 * go to the phone and connection the message was dispatched for.
 */
#include "bridge/PhoneMessageDispatcher.h"
#include "model/ThisComputer.h"

#include "base/SystemLog.h"
#include "base/TextCodecs.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDispatch, "pallisor.dispatch")

namespace {

// One step of an action as the audit log lists it: its kind, then what it sends.
QString stepSummary(const ActionStep& step)
{
    QString summary = enumText(step.kind);
    // The first of value, key and menu path that is set becomes the detail. A menu path of File
    // and Export adds ":File › Export" to the kind; a step with none of the three is listed as its
    // kind alone.
    std::optional<QString> detail = step.value;
    if (!detail)
        detail = step.key;
    if (!detail && step.menuPath)
        detail = step.menuPath->join(QStringLiteral(" › "));
    if (detail)
        summary += u':' + *detail;
    return summary;
}

} // namespace

// The struct holds references, so copying it copies no collaborator: they must all outlive the
// dispatcher.
PhoneMessageDispatcher::PhoneMessageDispatcher(Collaborators collaborators, QObject* parent)
    : QObject(parent), m_parts(collaborators)
{
}

PhoneMessageDispatcher::~PhoneMessageDispatcher() = default;

ActionExecutor& PhoneMessageDispatcher::executor()
{
    if (!m_executor)
        m_executor = std::make_unique<ActionExecutor>(m_parts.builtins, m_parts.layout);
    return *m_executor;
}

void PhoneMessageDispatcher::dispatch(const PhoneMessage& message, const QString& phoneID,
                                      const QUuid& connectionID)
{
    using Kind = PhoneMessage::Kind;
    // Each case dereferences the payload that belongs to its kind, so kind and payload must agree
    // by the time a message gets here. There is no default, which lets a compiler warn about a
    // kind added without a case.
    switch (message.kind()) {
    case Kind::actionInvoke:
        invokeAction(*message.as<ActionInvoke>(), phoneID, connectionID);
        return;
    case Kind::profilePin:
        m_parts.context.pin(connectionID, *message.identifier());
        return;
    case Kind::profileUnpin:
        // Unpinning is the same call without a profile. Pins are set by connection, not by phone.
        m_parts.context.pin(connectionID, std::nullopt);
        return;
    case Kind::decisionApprove:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::approved, phoneID, connectionID);
        return;
    case Kind::decisionReject:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::rejected, phoneID, connectionID);
        return;
    case Kind::decisionAnswer:
        resolveDecision(*message.as<DecisionReply>(), DecisionOutcome::answered, phoneID, connectionID);
        return;
    case Kind::taskDispatch:
        m_parts.agents.dispatch(*message.as<TaskDispatch>(), phoneID,
                                resultTo(phoneID, connectionID, QStringLiteral("task.dispatch")));
        return;
    case Kind::sessionReveal:
        m_parts.agents.reveal(*message.identifier(), phoneID,
                              resultTo(phoneID, connectionID, QStringLiteral("agent.reveal")));
        return;
    case Kind::ruleRevoke:
        // Unlike a task or a reveal, a revocation is handed over without a completion, so no
        // action result is sent for it from here.
        m_parts.agents.revokeRule(*message.as<QUuid>(), phoneID);
        return;
    case Kind::shortcutRecord:
        m_parts.shortcuts.record(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::shortcutSave:
        m_parts.shortcuts.save(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::shortcutCancel:
        m_parts.shortcuts.cancel(*message.as<ShortcutRequest>(), phoneID, connectionID);
        return;
    case Kind::decisionSnooze:
    case Kind::sessionPause:
    case Kind::sessionResume:
    case Kind::ruleCreate:
        return; // read and checked, then accepted without effect
    }
}

AgentHub::Completion PhoneMessageDispatcher::resultTo(const QString& phoneID, const QUuid& connectionID,
                                                      const QString& actionID)
{
    // The guarded pointer turns an answer that comes after the dispatcher's end into nothing. The
    // ids are captured by value because the references passed in need not last until then.
    QPointer<PhoneMessageDispatcher> self(this);
    return [self, phoneID, connectionID, actionID](ActionResult::Status status, QString text) {
        if (self)
            self->m_parts.link.send(
                BridgeMessage::actionResult(ActionResult{TextCodecs::randomUuid(), actionID, status, text}),
                phoneID, connectionID);
    };
}

void PhoneMessageDispatcher::resolveDecision(const DecisionReply& reply, DecisionOutcome outcome,
                                             const QString& phoneID, const QUuid& connectionID)
{
    // A true return sends nothing from here. A false one is reported as already decided, so the
    // phone that asked isn't left with an open decision.
    if (!m_parts.agents.decide(reply.decisionID, outcome, phoneID, reply))
        m_parts.link.send(BridgeMessage::decisionResolved(
                              DecisionResolved{reply.decisionID, DecisionOutcome::alreadyDecided}),
                          phoneID, connectionID);
}

void PhoneMessageDispatcher::recordAction(const AuditLog::Entry& entry, const QString& actionID)
{
    // The phone has its answer already: the line follows it to disk, in order, and the log flushes its
    // queue before the bridge ends.
    m_parts.audit.recordSoon(entry, [actionID] {
        // The callback holds a copy of the id and not the dispatcher, so it doesn't depend on the
        // dispatcher still being there when it runs. The id is whatever the phone sent, which is
        // why its bounded form goes into the log.
        const QString text =
            QStringLiteral("Pallisor Bridge: audit log write failed for ") + AuditLog::boundedText(actionID);
        SystemLog::warning(text);
        qCWarning(lcDispatch).noquote() << text;
    });
}

void PhoneMessageDispatcher::invokeAction(const ActionInvoke& invoke, const QString& phoneID,
                                          const QUuid& connectionID)
{
    const ProfileSet& set = m_parts.profiles.current();
    // Copied once, so the audit entry, the choice of steps and the process handed to the executor
    // all refer to the same application, even if another one comes to the front meanwhile.
    const auto front = m_parts.monitor.frontmost;
    const std::optional<QString> bundleID = front ? front->bundleID : std::nullopt;

    AuditLog::Entry entry =
        m_parts.audit.entry(AuditLog::Entry::Event::action, phoneID, m_parts.link.phoneName(phoneID));
    entry.actionID = invoke.actionID;
    entry.invocationID = invoke.invocationID;
    const auto defines = [&](const ActionDefinition& a) { return a.id == invoke.actionID; };
    // The profile's own lists, searched where they are: a key press copies no profile's actions.
    for (const Profile& profile : set.profiles) {
        if (std::any_of(profile.actions.begin(), profile.actions.end(), defines) ||
            std::any_of(profile.more.begin(), profile.more.end(), defines)) {
            entry.profileID = profile.id;
            break;
        }
    }
    // Profiles go first: an id listed both by a profile and by the system set is logged under the
    // profile, and an id listed by neither keeps no profile id.
    if (!entry.profileID && std::any_of(set.system.begin(), set.system.end(), defines))
        entry.profileID = QStringLiteral("system");
    entry.frontmostBundleID = bundleID;

    // A system action (volume, mute) changes what the context shows.
    const bool system = invoke.actionID.startsWith(QStringLiteral("system."));
    const auto action = set.action(invoke.actionID);
    if (!action) {
        const QString text = tr("This action isn't defined on %1.").arg(ThisComputer::name());
        // An undefined action is still answered and audited. Its entry has no steps, because none
        // were chosen.
        entry.status = enumText(ActionResult::Status::unknownAction);
        entry.message = text;
        m_parts.link.send(
            BridgeMessage::actionResult(ActionResult{invoke.invocationID, invoke.actionID,
                                                     ActionResult::Status::unknownAction, text}),
            phoneID, connectionID);
        recordAction(entry, invoke.actionID);
        // The flag rests on the id's prefix and not on the lookup, so an undefined id such as
        // "system.x" refreshes the context too.
        if (system)
            m_parts.context.refreshContext();
        return;
    }
    QStringList steps;
    // The steps are chosen by the same bundle id that goes to the executor below, so the log and
    // the run choose for the same application.
    for (const ActionStep& step : action->stepsFor(bundleID))
        steps.append(stepSummary(step));
    entry.steps = steps;

    // The executor is this dispatcher's own: its answers end with it.
    executor().run(*action, bundleID, front ? std::optional(front->pid) : std::nullopt,
                   [this, entry, invoke, phoneID, connectionID, system](ActionResult::Status status,
                                                                        std::optional<QString> text) mutable {
                       // The entry and the request are captured by value, since the answer may
                       // come after this method has returned; the lambda is mutable so that its
                       // copy of the entry can take the status and text.
                       entry.status = enumText(status);
                       entry.message = text;
                       m_parts.link.send(BridgeMessage::actionResult(ActionResult{
                                             invoke.invocationID, invoke.actionID, status, text}),
                                         phoneID, connectionID);
                       recordAction(entry, invoke.actionID);
                       if (system)
                           m_parts.context.refreshContext();
                       if (status == ActionResult::Status::needsPermission && !m_promptedForAccessibility) {
                           // Set before the prompt, so a further result reporting the missing
                           // grant doesn't ask a second time while this dispatcher lives.
                           m_promptedForAccessibility = true;
                           m_parts.builtins.desktop().promptForControl();
                       }
                   });
}
