/*
 * Turns a snapshot of the bridge's state into the texts, tones, lamps and buttons of the tray
 * panel. PanelModel::build fills the model section by section; helper functions choose the header
 * line and the Claude Code wording, and agentRow maps one session to one row. Nothing is carried
 * out here: a button holds a UiAction that describes what a press asks for. No clock is read
 * either: the time comes in as an argument, and just the "Last seen" texts use it.
 */
#include "ui/models/PanelModel.h"

#include "ui/models/HooksModel.h"
#include "ui/models/UiText.h"

using UiText::tr;
using Status = HookInstaller::Status;
using Target = AgentRef::Vendor;

namespace {

// Sessions whose id starts with this go into the chat line in build() instead of getting an agent
// row.
const QString chatPrefix = QStringLiteral("chat.");
const QString hooksWindow = HooksModel::windowID(Target::claudeCode);
const QString codexHooksWindow = HooksModel::windowID(Target::codex);

// The switch has no default, so a compiler can warn here when a kind is added; the empty return
// covers a value outside the enum.
QString claudeDetail(const Status& status)
{
    switch (status.kind) {
    case Status::Kind::notInstalled:
        return tr("Not connected");
    case Status::Kind::installed:
        return tr("Connected");
    case Status::Kind::outdated:
        return tr("Needs update");
    case Status::Kind::unreadable:
        return tr("Can't read");
    }
    return {};
}

// Installed is the one kind without a notice. The other three each offer one button to the same
// hooks window, with a label that fits the problem.
std::optional<Notice> claudeNotice(const Status& status)
{
    switch (status.kind) {
    case Status::Kind::notInstalled:
        return Notice{tr("Connect Claude Code so its sessions show on your phone and ask there."),
                      {UiButton::make(tr("Connect…"), UiAction::open(hooksWindow))}};
    case Status::Kind::installed:
        return std::nullopt;
    case Status::Kind::outdated:
        return Notice{tr("Claude Code's hooks point to another copy of the bridge."),
                      {UiButton::make(tr("Update Hooks…"), UiAction::open(hooksWindow))}};
    case Status::Kind::unreadable:
        // The status's own message follows the prefix as it is, without a translation lookup.
        return Notice{tr("Can't read Claude Code settings: ") + status.message,
                      {UiButton::make(tr("Show Hooks…"), UiAction::open(hooksWindow))}};
    }
    return std::nullopt;
}

// The header's status line and its lamp.
void status(const UiState& state, QString& text, Tone& tone, bool& lit)
{
    using Kind = BridgeServer::State::Kind;
    const qsizetype n = state.sessions.size();
    // The lamp lights for a startup error as well as for listening, so the red tone shows although
    // the bridge isn't running.
    lit = state.serverState.isListening() || state.startupError.has_value();
    // Tested before the server state, so a startup error hides whatever that state says.
    if (state.startupError) {
        text = tr("Not running: ") + *state.startupError;
        tone = Tone::red;
        return;
    }
    switch (state.serverState.kind) {
    case Kind::failed:
        text = tr("Problem: ") + state.serverState.message;
        tone = Tone::orange;
        return;
    case Kind::stopped:
        text = tr("Stopped");
        tone = Tone::white;
        return;
    case Kind::starting:
        text = tr("Starting…");
        tone = Tone::white;
        return;
    case Kind::listening:
        // Listening alone doesn't settle the text: the number of connected phones does, below.
        break;
    }
    if (n == 0) {
        text = tr("Ready · no device connected");
        tone = Tone::orange;
        return;
    }
    // The list can't be empty here, so first() is valid. With three phones, the first named Desk,
    // n is 3 and the text reads "Connected · Desk +2".
    text = tr("Connected · ") + state.sessions.first().name;
    if (n > 1)
        text += QStringLiteral(" +") + QString::number(n - 1);
    tone = Tone::green;
}

} // namespace

// The switch sets what differs from the row's defaults of white, unlit and full opacity. Paused
// and completed sessions don't touch lit, so they stay dark.
PanelModel::AgentRow PanelModel::agentRow(const AgentSession& session)
{
    using S = AgentSession::Status;
    AgentRow row;
    row.id = session.id;
    row.project = session.project;
    row.autoApproving = session.isAutoApproving();
    row.headline = session.headline;
    switch (session.status) {
    case S::running:
        row.statusWord = tr("Working");
        row.tone = Tone::white;
        row.lit = true;
        break;
    case S::waiting:
        row.statusWord = tr("Needs you");
        row.tone = Tone::orange;
        row.lit = true;
        break;
    case S::paused:
        row.statusWord = tr("Paused");
        row.tone = Tone::blue;
        break;
    // Shares its blue tone with paused; the fainter word marks it as the quieter of the two.
    case S::completed:
        row.statusWord = tr("Your turn");
        row.tone = Tone::blue;
        row.wordOpacity = 0.6;
        break;
    case S::failed:
        row.statusWord = tr("Failed");
        row.tone = Tone::red;
        row.lit = true;
        break;
    }
    return row;
}

PanelModel PanelModel::build(const UiState& state, const QDateTime& now)
{
    PanelModel model;
    // Writes the three header fields through references; every path through status() sets text,
    // tone and lit.
    status(state, model.statusText, model.statusTone, model.statusLit);

    // Status section.
    const bool claudeInstalled = state.hooksStatus.isInstalled();
    const bool codexInstalled = state.codexHooksStatus.isInstalled();
    // The values go into Readout by position: label, ok, detail, click. Empty braces in the last
    // place leave the tile without a click action.
    model.readouts = {
        {tr("Keys"),
         state.accessibilityGranted,
         state.accessibilityGranted ? tr("Allowed") : tr("Not allowed"),
         {}},
        {tr("Claude Code"), claudeInstalled, claudeDetail(state.hooksStatus), {}},
        // Any status but installed opens the Codex window: an outdated or unreadable file needs it as much.
        {tr("Codex"), codexInstalled, codexInstalled ? tr("Connected") : tr("Not connected"),
         codexInstalled ? UiAction{} : UiAction::open(codexHooksWindow, false)},
    };
    // The notices keep the order they are appended in: keys, Claude Code, Codex trust, hook
    // socket. Each condition is tested on its own, so from none to four can appear together.
    if (!state.accessibilityGranted)
        model.notices.append(
            {tr("Keys that press shortcuts need Accessibility. Links, Shortcuts and apps work without it."),
             {UiButton::make(tr("Allow…"), UiAction::of(UiAction::Kind::requestAccessibility)),
              UiButton::make(tr("Open Settings"), UiAction::of(UiAction::Kind::openAccessibilitySettings))}});
    if (auto notice = claudeNotice(state.hooksStatus))
        model.notices.append(*notice);
    // Trust is asked for only once the hooks are in place; until then the Codex tile leads to the
    // same window.
    if (codexInstalled && state.codexAwaitingTrust)
        model.notices.append(
            {tr("Codex runs Pallisor's hooks only after you trust them: in Codex, open /hooks "
                "and approve Pallisor's once."),
             {UiButton::make(tr("Codex Hooks…"), UiAction::open(codexHooksWindow))}});
    if (state.hookSocketError)
        model.notices.append({tr("Agents can't reach the bridge: ") + *state.hookSocketError, {}});

    // Devices.
    model.pair =
        UiButton::make(tr("Pair…"), UiAction::open(QStringLiteral("pair")), state.serverState.isListening());
    // Set just for an empty list; otherwise the optional stays without a value.
    if (state.pairedPhones.isEmpty())
        model.devicesEmptyText = tr("Nothing paired yet.");
    for (const PairedPhone& phone : state.pairedPhones) {
        DeviceRow row;
        row.phoneID = phone.id;
        row.name = phone.name;
        // Matched by id, not by name, so two phones with the same name are told apart. The paired
        // phones make the rows; the live sessions only decide whether a row is online.
        row.online = std::any_of(state.sessions.begin(), state.sessions.end(),
                                 [&](const UiState::Phone& session) { return session.phoneID == phone.id; });
        // Derived from the stored name, whatever its case: "Office ipad" counts as a tablet, a
        // name without those letters doesn't.
        row.tablet = phone.name.contains(QLatin1String("iPad"), Qt::CaseInsensitive);
        // A live connection wins over the stored time. A phone that is offline and has no stored
        // time keeps an empty detail.
        if (row.online)
            row.detail = tr("Connected");
        else if (phone.lastSeen)
            row.detail = tr("Last seen ") + UiText::relativeDate(*phone.lastSeen, now);
        // The phone's id travels with the action, so a press names this phone and not a position
        // in the list.
        row.unpair = UiButton::make(tr("Unpair"), UiAction::of(UiAction::Kind::unpair, phone.id));
        row.unpair.destructive = true;
        model.devices.append(row);
    }

    // Agents.
    if (claudeInstalled) {
        model.agentsMenu.append(UiButton::make(tr("Show Hooks…"), UiAction::open(hooksWindow)));
        UiButton disconnect =
            UiButton::make(tr("Disconnect Claude Code"),
                           UiAction::of(UiAction::Kind::removeHooks, enumText(Target::claudeCode)));
        disconnect.destructive = true;
        model.agentsMenu.append(disconnect);
    }
    QStringList chatNames;
    for (const AgentSession& session : state.agentSessions) {
        // Chat sessions are taken out before the row limit is tested, so they never use up a row.
        // With two chats and seven other sessions, both chat names are kept and the first five
        // others get rows.
        if (session.id.startsWith(chatPrefix))
            chatNames.append(session.agent.name);
        else if (model.agents.size() < maxAgentRows)
            model.agents.append(agentRow(session));
    }
    // Judged by the rows alone, so this text can be set together with a chat line.
    if (model.agents.isEmpty())
        model.agentsEmptyText =
            claudeInstalled ? tr("No Claude Code session running.") : tr("No agents connected.");
    if (!chatNames.isEmpty())
        model.chatLine = chatNames.join(QStringLiteral(" · "));
    if (!state.allowRules.isEmpty())
        model.rulesTitle = tr("%n allow rule(s)", int(state.allowRules.size()));
    // Revoke carries the rule's id in the action's own field, so rules with equal patterns stay
    // distinct.
    for (const AllowRule& rule : state.allowRules) {
        UiAction revoke = UiAction::of(UiAction::Kind::revokeRule);
        revoke.rule = rule.id;
        model.rules.append({rule.id, rule.pattern, rule.project + QStringLiteral(" · ") + rule.actionKind,
                            UiButton::make(tr("Revoke"), revoke)});
    }

    // Profiles.
    model.profilesMenu = {UiButton::make(tr("Edit Profiles…"), UiAction::of(UiAction::Kind::editProfiles)),
                          UiButton::make(tr("Reload"), UiAction::of(UiAction::Kind::reloadProfiles)),
                          UiButton::make(tr("Audit Log"), UiAction::of(UiAction::Kind::revealAuditLog))};
    // The lamp follows the profile and the line follows the frontmost app: an active profile with
    // no known app lights the lamp and leaves the line unset. With both, the line reads like
    // "Terminal → Coding".
    model.profileLit = state.activeProfileName.has_value();
    if (state.frontmostAppName) {
        QString line = *state.frontmostAppName;
        if (state.activeProfileName)
            line += QStringLiteral(" → ") + *state.activeProfileName;
        model.profileLine = line;
    }
    model.profileCountText = tr("%n profile(s)", state.profileCount);
    // Kept in a field of its own, apart from the notices list that the status section fills.
    if (state.profilesError)
        model.profilesNotice =
            Notice{*state.profilesError,
                   {UiButton::make(tr("Reload"), UiAction::of(UiAction::Kind::reloadProfiles))}};

    // Demo.
    model.showsMock = state.mockEnabled;
    // Without the demo option the text and buttons keep their empty defaults, and showsMock tells
    // the view to leave the section out.
    if (model.showsMock) {
        model.mockText = state.mockPlaying ? tr("Playing: ") + *state.mockPlaying : tr("Idle");
        model.mockButtons = {
            UiButton::make(tr("Main loop"), UiAction::of(UiAction::Kind::playDemo, QStringLiteral("main"))),
            UiButton::make(tr("Burst of 5"), UiAction::of(UiAction::Kind::playDemo, QStringLiteral("burst"))),
            UiButton::make(tr("Stop"), UiAction::of(UiAction::Kind::stopDemo),
                           state.mockPlaying.has_value())};
    }

    // Footer.
    model.macName = state.macName;
    model.footer = {UiButton::make(tr("Set Up…"), UiAction::open(QStringLiteral("setup"))),
                    UiButton::make(tr("Quit"), UiAction::of(UiAction::Kind::quit))};
    return model;
}
