/*
 * Takes each hook request from the socket server, updates the session table, and then answers at
 * once, hands the connection to the task router, or parks it in the decision broker until a phone
 * decides. Phone answers, withdrawals and cancellations go to the broker, whose resolved signal
 * leads back to decisionResolved, where the parked connection gets its reply. Allow rules are
 * tried before any phone is asked, and an approval may add a new one. Phones, the audit log and
 * other listeners learn of all this through signals.
 */
#include "agents/hub/AgentHub.h"

#include "agents/hooks/HookMapper.h"
#include "agents/hooks/HookOutput.h"
#include "agents/hooks/HookSocketReply.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace {

const QString middleDot = QStringLiteral(" · ");

QString rejectedReason(const std::optional<QString>& text)
{
    // For the agent, not the user: never translated.
    if (text)
        return QStringLiteral("The user rejected this from Pallisor on their iPhone and said: ") + *text;
    return QStringLiteral("The user rejected this from Pallisor on their iPhone.");
}

void replyNoDecision(const HookConnectionPtr& connection)
{
    connection->reply(HookSocketReply{});
}

void replyWith(const HookConnectionPtr& connection, const HookVerdict& verdict, const HookInput& input)
{
    std::optional<QString> text = HookOutput::render(verdict, input);
    // An absent text and an empty one both end as the same reply that replyNoDecision sends.
    if (text && text->isEmpty())
        text.reset(); // the output could not be written: nothing to print
    connection->reply(HookSocketReply{text});
}

// The audit line of a decision the hub made itself: the agent, the project and what happened.
AuditEntry decisionEntry(const DecisionRequest& request, const HookProject& project, const QString& status,
                         const QString& detail)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::decision;
    entry.actionID = request.actionKind;
    entry.invocationID = request.id;
    entry.status = status;
    // Reads like "agent · project · detail", for example "agent · shop · allowed by rule …:
    // pattern".
    entry.message = request.agent.name + middleDot + project.name + middleDot + detail;
    return entry;
}

AuditEntry ruleEntry(const AllowRule& rule, const QString& status)
{
    AuditEntry entry;
    entry.event = AuditEntry::Event::rule;
    entry.actionID = rule.actionKind;
    entry.invocationID = rule.id;
    entry.status = status;
    entry.message = rule.project + middleDot + rule.pattern;
    return entry;
}

} // namespace

AgentHub::AgentHub(const QString& dataDirectory, const Clock& clock, QObject* parent)
    : AgentHub(dataDirectory, clock, Settings(), parent)
{
}

// Members are built in the order the header declares them, not the order listed here. m_settings
// must stay declared ahead of m_router and m_server, which read it; the settings parameter has
// been moved from by then and must not be used.
AgentHub::AgentHub(const QString& dataDirectory, const Clock& clock, Settings settings, QObject* parent)
    : QObject(parent), m_clock(clock), m_settings(std::move(settings)), m_rules(dataDirectory),
      m_sessions(clock, dataDirectory),
      m_router(m_sessions, clock, TaskRouter::Settings{m_settings.codexContinueDelay, m_settings.launchers}),
      m_server(m_settings.replyWriteDeadline), m_broker(clock)
{
    connect(&m_sessions, &SessionTable::messageForPhones, this, &AgentHub::messageForPhones);
    connect(&m_sessions, &SessionTable::changed, this, &AgentHub::changed);
    connect(&m_router, &TaskRouter::auditEntry, this, &AgentHub::auditEntry);
    // Wired here, before start() makes the server listen, so the first request already finds its
    // handler.
    connect(&m_server, &HookSocketServer::requestReceived, this, &AgentHub::handle);
    connect(&m_server, &HookSocketServer::connectionClosed, this, &AgentHub::connectionClosed);
    connect(&m_broker, &DecisionBroker::resolved, this, &AgentHub::decisionResolved);
}

AgentHub::~AgentHub()
{
    // The broker's last reports must find no hub half torn down.
    m_broker.disconnect(this);
    m_server.disconnect(this);
}

void AgentHub::start(const QString& socketPath)
{
    m_server.start(socketPath);
}

// ---------------------------------------------------------------------------------------------------------
// The hook road

void AgentHub::handle(const HookConnectionPtr& connection, const QByteArray& line)
{
    // Read once: the record, and beside it the keys the hook mode added, from the same document.
    const auto document = parseJsonDocument(line, nullptr);
    // Bytes that are not JSON become an empty result, so they share the path of JSON that is not a
    // valid record: the agent gets a reply without a decision instead of waiting.
    const auto decoded = document ? decodeJsonValue<HookInput>(*document) : Decoded<HookInput>{};
    if (!decoded) {
        replyNoDecision(connection);
        return;
    }
    const HookInput& input = *decoded.value;
    const HookProject found = m_sessions.project(input.cwd);
    m_sessions.reported(input, *document);
    m_sessions.update(input, found);

    const std::optional<HookEvent> event = input.event();
    // When the router returns true it has taken over this connection, so nothing more may be
    // replied here. Otherwise the stop is answered like an ordinary event at the end.
    if (event == HookEvent::stop && m_router.deliverAtStop(input, connection, found))
        return;
    if (event == HookEvent::sessionEnd && !input.isCodex())
        m_sessions.leave(input.sessionID);
    // From here decisionStep is responsible for the reply, which may come much later.
    if (event && HookEvents::needsDecision(*event)) {
        decisionStep(input, connection, found);
        return;
    }
    replyNoDecision(connection);
}

void AgentHub::pruneStaleSessions(const QDateTime& when)
{
    // The predicate tells the table whether a pending decision names the session. Decisions
    // tracked without a hook count too.
    m_sessions.pruneStale(when, [&](const QString& id) {
        return std::any_of(pending().begin(), pending().end(),
                           [&](const auto& entry) { return entry.second.request.sessionID == id; });
    });
}

void AgentHub::record(AuditEntry entry)
{
    // The time is stamped here, so the functions that build entries leave it unset.
    entry.time = now();
    Q_EMIT auditEntry(entry);
}

// ---------------------------------------------------------------------------------------------------------
// Decisions

void AgentHub::decisionStep(const HookInput& input, const HookConnectionPtr& connection,
                            const HookProject& found)
{
    const auto request = HookMapper::decisionRequest(input, found, HookTimeouts::decisionSeconds, now());
    if (!request) {
        replyNoDecision(connection);
        return;
    }
    // Rules come before the phone check, so a matching rule approves even with no phone connected.
    // They are matched against the full request, not the copy shortened for phones. The pointer
    // leads into the rule list, so it must not be kept past a change to the rules.
    if (const AllowRule* rule = m_rules.match(*request, found.root)) {
        record(decisionEntry(*request, found, QStringLiteral("approved"),
                             QStringLiteral("allowed by rule ") +
                                 rule->id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") +
                                 rule->pattern));
        replyWith(connection, HookVerdict::allow(), input);
        setStatus(request->sessionID, AgentSession::Status::running, request->summary);
        return;
    }
    if (!m_phoneConnected) {
        record(
            decisionEntry(*request, found, QStringLiteral("noDecision"),
                          QStringLiteral("no iPhone connected, asked in the terminal: ") + request->summary));
        replyNoDecision(connection);
        return;
    }
    // The broker keeps the shortened copy, not the original, so a later approval covers what the
    // phone was shown and carries the cleared rule eligibility with it.
    const DecisionRequest asked = fittedForPhones(*request);
    // Tracked before the signals go out, so that an answer given in direct response to them
    // already finds the decision pending.
    m_broker.track(asked, HookWait{input, connection, found});
    setStatus(asked.sessionID, AgentSession::Status::waiting, asked.summary);
    Q_EMIT decisionAsked(asked);
    Q_EMIT messageForPhones(BridgeMessage::asking(asked));
}

void AgentHub::connectionClosed(const HookConnectionPtr& connection)
{
    // The hook gave up or the agent went away: the phones are told the decision is gone.
    for (const auto& [id, decision] : pending())
        if (decision.hook && decision.hook->connection->id() == connection->id()) {
            m_broker.withdraw(id);
            // The loop must not go on after withdraw, which can change the map being walked.
            return;
        }
}

void AgentHub::phoneArrived()
{
    m_phoneConnected = true;
    m_sessions.setPhoneConnected(true);
}

void AgentHub::lastPhoneLeft()
{
    // Cleared before the withdrawals, so a request handled from now on goes straight to the
    // terminal path.
    m_phoneConnected = false;
    m_sessions.setPhoneConnected(false);
    // The ids are copied first because withdraw can change the map. Decisions without a hook stay
    // pending, as no agent is waiting for them.
    QList<QUuid> waiting;
    for (const auto& [id, decision] : pending())
        if (decision.hook)
            waiting.append(id);
    for (const QUuid& id : waiting)
        m_broker.withdraw(id);
}

bool AgentHub::decide(const QUuid& id, DecisionOutcome outcome, const std::optional<QString>& phoneID,
                      const std::optional<DecisionReply>& reply)
{
    // The agent's reply, the session status and the phones' message are produced by
    // decisionResolved, not here.
    return m_broker.resolve(id, outcome, phoneID, reply).has_value();
}

void AgentHub::track(const DecisionRequest& request)
{
    // Without a HookWait, decisionResolved skips the reply, the status change and the rule.
    m_broker.track(request);
}

void AgentHub::withdrawAll()
{
    m_broker.cancelAll();
}

void AgentHub::decisionResolved(const PendingDecision& decision, DecisionOutcome outcome,
                                const std::optional<QString>& phoneID,
                                const std::optional<DecisionReply>& reply)
{
    const DecisionRequest& request = decision.request;
    Q_EMIT decisionEnded(request, outcome, phoneID);
    if (decision.hook) {
        const HookWait& hook = *decision.hook;
        std::optional<QString> text;
        if (reply && reply->text) {
            const QString trimmed = UnicodeText::trimmedWhiteSpaceAndLineBreaks(*reply->text);
            // A reply of blanks alone counts as no text, so a rejection then uses the plain
            // reason.
            if (!trimmed.isEmpty())
                text = trimmed;
        }
        const bool question = request.kind == DecisionRequest::Kind::question;
        const QString askingInTerminal = tr("Asking in the terminal");
        // These defaults hand the matter to the agent's terminal. A case that leaves them alone,
        // such as a question that was approved without an answer, ends that way.
        HookVerdict verdict = HookVerdict::noDecision();
        AgentSession::Status status = AgentSession::Status::waiting;
        QString headline = askingInTerminal;
        switch (outcome) {
        case DecisionOutcome::approved:
            if (!question) {
                verdict = HookVerdict::allow();
                status = AgentSession::Status::running;
                headline = request.summary;
            }
            break;
        case DecisionOutcome::answered:
            // A question takes the text as its answer, and a blank answer falls back to the
            // terminal. For any other request, text is not consent: answering "use the test
            // folder" falls through and denies, with those words as the reason.
            if (question) {
                if (text) {
                    verdict = HookVerdict::answer(*text);
                    status = AgentSession::Status::running;
                    headline = *text;
                }
                break;
            }
            [[fallthrough]];
        case DecisionOutcome::rejected:
            verdict = HookVerdict::deny(rejectedReason(text));
            // The session counts as running after a denial too, since the agent has its reply and
            // is no longer waiting.
            status = AgentSession::Status::running;
            headline = request.summary;
            break;
        case DecisionOutcome::noDecision:
        case DecisionOutcome::alreadyDecided:
            break;
        }
        replyWith(hook.connection, verdict, hook.input);
        setStatus(request.sessionID, status, headline);
        // This tests the verdict, not the outcome, so an approved question can never create a
        // rule. It comes after the reply, so the agent does not wait for the rule file to be
        // saved.
        if (verdict.kind == HookVerdict::Kind::allow && reply && reply->createRule)
            if (const auto rule = AllowRule::from(request, hook.project.root, now()))
                addRule(*rule);
    }
    // Outside the hook branch, so phones also hear the end of decisions that no agent waits on.
    Q_EMIT messageForPhones(BridgeMessage::decisionResolved(DecisionResolved{request.id, outcome}));
}

DecisionRequest AgentHub::fittedForPhones(DecisionRequest request)
{
    const auto size = [](const DecisionRequest& r) {
        const auto bytes = JsonWriter::write(r.toJson(), JsonWriter::Style::Wire);
        // A request that cannot be written counts as too large rather than as fitting.
        return bytes ? bytes->size() : std::numeric_limits<qsizetype>::max();
    };
    if (size(request) <= requestBytesLimit)
        return request;
    const QString mark = QStringLiteral("\n… ") + tr("(shortened to fit the phone)");
    // The longest start of the action that fits, found by halving: its escaped size is not its length.
    const QString action = request.exactAction;
    qsizetype fits = 0;
    // The full length starts as the upper bound because the uncut request has just failed the
    // check; zero is assumed to fit without being measured. With 10 characters of which 6 fit, the
    // tries are 5 (fits), 7 (too long) and 6 (fits), and the loop ends with fits at 6 and tooLong
    // at 7. Each try includes the mark, so its size is accounted for.
    qsizetype tooLong = UnicodeText::characterCount(action);
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        request.exactAction = UnicodeText::firstCharacters(action, middle).toString() + mark;
        (size(request) <= requestBytesLimit ? fits : tooLong) = middle;
    }
    // Built again because the last try in the loop may have been one that was too long.
    request.exactAction = UnicodeText::firstCharacters(action, fits).toString() + mark;
    // Reached when the other fields alone take too much room; answers are dropped from the end, so
    // the first ones survive longest.
    while (size(request) > requestBytesLimit && !request.options.isEmpty())
        request.options.removeLast();
    // What was cut can't be approved for good: a rule made from it would match other commands.
    request.allowRuleEligible = false;
    return request;
}

// ---------------------------------------------------------------------------------------------------------
// Allow rules

void AgentHub::addRule(const AllowRule& rule)
{
    // A rule whose id is already present changes nothing, so it is neither announced nor audited.
    if (!m_rules.add(rule))
        return;
    rulesChanged();
    record(ruleEntry(rule, QStringLiteral("created")));
}

void AgentHub::revokeRule(const QUuid& id, const std::optional<QString>& phoneID)
{
    const std::optional<AllowRule> rule = m_rules.revoke(id);
    // An unknown id, such as a rule revoked a moment earlier from another phone, ends quietly.
    if (!rule)
        return;
    rulesChanged();
    AuditEntry entry = ruleEntry(*rule, QStringLiteral("revoked"));
    entry.phoneID = phoneID;
    record(entry);
}

void AgentHub::rulesChanged()
{
    Q_EMIT messageForPhones(BridgeMessage::rulesList(m_rules.list()));
    Q_EMIT changed();
}
