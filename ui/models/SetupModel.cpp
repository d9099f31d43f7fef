/*
 * Works out the guided setup window from the state snapshot, the skipped steps and the current
 * time. SetupModel::build first decides which of the six steps are done and takes the first
 * unfinished one as current; that choice then steers the step rows, the skip offer, the inline
 * pairing block and the finish button. Steps and their done flags are tied by position alone, so
 * their orders must match. SkippedSteps turns the stored text into a set of names and back.
 */
#include "ui/models/SetupModel.h"
#include "model/ThisComputer.h"

#include "ui/models/HooksModel.h"
#include "ui/models/PairingModel.h"
#include "ui/models/UiText.h"

#include <algorithm>

using UiText::tr;
using Target = AgentRef::Vendor;
using TestKind = SetupTestState::Kind;

// Empty pieces and duplicates vanish: "chat,,claude,chat" gives the two names chat and claude, and
// an empty text gives an empty set. Pieces aren't trimmed, so a space would become part of a name.
SkippedSteps SkippedSteps::read(const QString& stored)
{
    SkippedSteps result;
    for (const QString& piece : stored.split(QLatin1Char(','), Qt::SkipEmptyParts))
        result.names.insert(piece);
    return result;
}

// A QSet has no fixed order, so the names are sorted to make equal sets give equal text. A name
// must not contain a comma, or read() would split it in two.
QString SkippedSteps::written() const
{
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QLatin1Char(','));
}

// Changes a copy and leaves this object as it was; adding a name already present makes no
// difference.
SkippedSteps SkippedSteps::with(const QString& name) const
{
    SkippedSteps result = *this;
    result.names.insert(name);
    return result;
}

// Anything under one second counts as expired, so "0:00" never shows. With 65 seconds left, 65 /
// 60 is 1 and 65 % 60 is 5, padded to two digits: "Expires in 1:05 · works once".
QString SetupModel::inlineCountdown(qint64 expiresAtMillis, const QDateTime& now)
{
    const qint64 left = PairingModel::secondsLeft(expiresAtMillis, now);
    if (left < 1)
        return tr("Code expired");
    return tr("Expires in %1:%2 · works once").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
}

// An app that isn't available says so whatever its place is; the browser hint is added for web
// chats only.
QString SetupModel::chatTooltip(const ChatOffer& chat)
{
    if (!chat.available)
        return tr("Not installed");
    return chat.web ? chat.place + tr(", in your browser") : chat.place;
}

namespace {

// Goes from the strongest fact to the weakest: a phone connected now, then one that is paired but
// away, then none at all.
QString pairStatus(const UiState& state)
{
    if (!state.sessions.isEmpty())
        return tr("Connected: %1.").arg(state.sessions.first().name);
    if (!state.pairedPhones.isEmpty())
        return tr("Paired. Open Pallisor on your phone.");
    return tr("Scan the code with Pallisor on your phone.");
}

QString testStatus(const SetupTestState& test)
{
    switch (test.kind) {
    case TestKind::idle:
        return tr("A harmless approval, end to end.");
    case TestKind::waiting:
        return tr("Answer it on your phone.");
    // Either answer proves that the request reached the phone and the reply came back, so
    // rejecting is as good as approving.
    case TestKind::approved:
    case TestKind::rejected:
        return tr("Everything works.");
    case TestKind::noAnswer:
        return tr("No answer. Is Pallisor open on your phone?");
    case TestKind::failed:
        return tr("Couldn't send: %1").arg(test.message);
    }
    return {};
}

} // namespace

// The order inside matters: the done flags give the current step, and the rows, the skip button,
// the pairing block and the finish button read it afterwards.
SetupModel SetupModel::build(const UiState& state, const SkippedSteps& skipped, const QDateTime& now)
{
    SetupModel model;
    const bool claudeInstalled = state.hooksStatus.isInstalled();
    const bool codexInstalled = state.codexHooksStatus.isInstalled();
    const bool testAnswered =
        state.setupTest.kind == TestKind::approved || state.setupTest.kind == TestKind::rejected;
    // Index 0 is step 1, in the same order as the rows below. Skipping counts as done for steps 2
    // to 4 only. Step 5 follows the live connections, so it becomes undone again when the last
    // phone disconnects, even if the test after it was answered.
    model.done = {state.accessibilityGranted,
                  claudeInstalled || skipped.contains(QStringLiteral("claude")),
                  codexInstalled || skipped.contains(QStringLiteral("codex")),
                  !state.chatChoices.isEmpty() || skipped.contains(QStringLiteral("chat")),
                  !state.sessions.isEmpty(),
                  testAnswered};
    // Takes the first step not done, even when later ones are. With steps 1, 3 and 4 done,
    // currentStep is 2 and the progress text reads "Setup · 3 of 6 ready". When all six are done
    // it stays without a value.
    for (int i = 0; i < stepCount; ++i) {
        if (!model.done[i]) {
            model.currentStep = i + 1;
            break;
        }
    }
    const int doneCount = int(std::count(model.done.begin(), model.done.end(), true));
    model.progressText = tr("Setup · %1 of %2 ready").arg(doneCount).arg(stepCount);

    // A step that was skipped but has been completed since shows its normal line, not "Skipped."
    const auto skippedLine = [&](const QString& name, bool condition, const QString& normal) {
        return skipped.contains(name) && !condition ? tr("Skipped.") : normal;
    };
    const QString hooksSubtitle = tr("Its sessions and approvals, on your phone.");

    // What differs between the steps. An empty skipName means that the step can't be skipped.
    struct Row {
        QString title, subtitle, detail, skipName;
        QList<UiButton> actions;
    };
    // The rows must be appended in the order of model.done, one for each step, because the loop
    // below pairs them by index.
    QList<Row> rows;
    // The button goes away once access is granted, as nothing is left to ask for.
    rows.append({tr("Allow keys"),
                 tr("So keys can press shortcuts on %1.").arg(ThisComputer::name()),
                 tr("Keys press shortcuts in your apps. They need the desktop's accessibility support, which "
                    "Allow… turns on for your session. Turn it on, then come back."),
                 {},
                 state.accessibilityGranted
                     ? QList<UiButton>{}
                     : QList<UiButton>{UiButton::make(tr("Allow…"),
                                                      UiAction::of(UiAction::Kind::requestAccessibility))}});
    // The button stays after connecting, with a new label, so the hooks window can still be
    // reached from here.
    rows.append(
        {tr("Connect Claude Code"),
         skippedLine(QStringLiteral("claude"), claudeInstalled, hooksSubtitle),
         tr("Sessions in the terminal and the Claude app show on your phone, and ask there before they act. "
            "Sessions in auto mode work too, but approve tools on their own, so their approvals don't come "
            "to the phone."),
         QStringLiteral("claude"),
         {UiButton::make(claudeInstalled ? tr("Hooks…") : tr("Connect…"),
                         UiAction::open(HooksModel::windowID(Target::claudeCode)))}});
    rows.append(
        {tr("Connect Codex"),
         skippedLine(QStringLiteral("codex"), codexInstalled, hooksSubtitle),
         tr("Codex sessions show on your phone with what they're doing, and its approvals come there too. "
            "After installing, approve Pallisor's hooks once in Codex: /hooks."),
         QStringLiteral("codex"),
         {UiButton::make(codexInstalled ? tr("Hooks…") : tr("Connect…"),
                         UiAction::open(HooksModel::windowID(Target::codex)))}});
    // Has no actions of its own: the choosing is done with the chat keys built further down.
    rows.append(
        {tr("Talk to chat apps"),
         skippedLine(QStringLiteral("chat"), !state.chatChoices.isEmpty(),
                     tr("Pick the ones you can talk to from your phone.")),
         tr("Pallisor opens the chat app you choose on %1 and types what you said. Their replies stay "
            "there. Right-click one to change the name it goes by on your phone.")
             .arg(ThisComputer::name()),
         QStringLiteral("chat"),
         {}});
    // While this step is current, the inline pairing block shows the code in the window itself, so
    // the button to the separate pairing window is left out. This relies on currentStep being set
    // already.
    rows.append(
        {tr("Pair your phone"),
         pairStatus(state),
         tr("Open Pallisor on your iPhone or iPad, on the same Wi-Fi as %1, and scan this code with it.")
             .arg(ThisComputer::name()),
         {},
         model.currentStep == 5
             ? QList<UiButton>{}
             : QList<UiButton>{UiButton::make(tr("Pair…"), UiAction::open(QStringLiteral("pair")))}});
    // Sending needs a connected phone and no test still waiting for its answer; the label changes
    // to show the wait.
    const bool waiting = state.setupTest.kind == TestKind::waiting;
    rows.append(
        {tr("Send a test"),
         testStatus(state.setupTest),
         tr("A harmless approval goes the whole way: hook, bridge, phone. Nothing runs, whatever you press."),
         {},
         {UiButton::make(waiting ? tr("Waiting…") : tr("Send Test"),
                         UiAction::of(UiAction::Kind::runSetupTest),
                         !state.sessions.isEmpty() && !waiting)}});

    for (int i = 0; i < stepCount; ++i) {
        const Row& row = rows[i];
        Step step;
        step.number = i + 1;
        step.title = row.title;
        step.subtitle = row.subtitle;
        step.detail = row.detail;
        step.done = model.done[i];
        step.current = model.currentStep == step.number;
        // Done and current can't both hold, since the current step is by definition one that isn't
        // done.
        step.accessibilityValue = step.done      ? tr("Done")
                                  : step.current ? tr("Next step")
                                                 : tr("Step %1").arg(step.number);
        // Skip is offered for the current step alone, and its action carries the name that
        // SkippedSteps stores.
        if (step.current && !row.skipName.isEmpty())
            step.skip = UiButton::make(tr("Skip"), UiAction::of(UiAction::Kind::skipStep, row.skipName));
        step.actions = row.actions;
        // Only the current step's buttons are marked primary, which points the user to what comes
        // next.
        for (UiButton& action : step.actions)
            action.primary = step.current;
        model.steps.append(step);
    }

    for (const ChatOffer& chat : state.chatCatalogue) {
        ChatKey key;
        key.chat = chat;
        // The catalogue decides which keys exist and in what order; the stored choices only add to
        // them. A choice whose id isn't in the catalogue gets no key.
        const auto choice = std::find_if(state.chatChoices.begin(), state.chatChoices.end(),
                                         [&](const BridgeConfig::ChatChoice& c) { return c.id == chat.id; });
        key.chosen = choice != state.chatChoices.end();
        // The choice may be dereferenced only when it was found, which chosen has just
        // established.
        key.name = key.chosen ? choice->name : chat.name;
        // A chosen chat stays enabled even when its app is no longer available, so that it can
        // still be turned off.
        key.enabled = chat.available || key.chosen;
        key.opacity = key.enabled ? 1.0 : 0.4;
        key.tooltip = chatTooltip(chat);
        key.toggle = UiAction::of(UiAction::Kind::toggleChat, chat.id);
        // The flag holds the state wanted after the press: true for a key not chosen yet, false
        // for a chosen one.
        key.toggle.flag = !key.chosen;
        key.renamable = key.chosen;
        model.chatKeys.append(key);
    }

    // The pairing row's number, counted from 1; the row's button above tests the same number, so
    // both must change together if steps move.
    if (model.currentStep == 5) {
        InlinePairing block;
        // An existing invite comes first, whatever the server state is. Without one, a listening
        // bridge can offer a new code, and one not listening leaves just the waiting text.
        if (state.invite) {
            block.url = state.invite->url();
            block.countdown = inlineCountdown(state.invite->expiresAtMillis, now);
            block.newCode = UiButton::make(tr("New Code"), UiAction::of(UiAction::Kind::newCode));
        } else if (state.serverState.isListening()) {
            // The code was withdrawn (it ran out, or the pairing window closed): offer a new one.
            block.countdown = tr("Code expired");
            block.newCode = UiButton::make(tr("New Code"), UiAction::of(UiAction::Kind::newCode));
        } else {
            block.waiting = true;
            block.countdown = tr("Waiting for the bridge to start…");
        }
        model.inlinePairing = block;
    }

    model.finish = UiButton::make(tr("Done"), UiAction::of(UiAction::Kind::finishSetup));
    // Becomes the primary button only when no step is left, so it doesn't compete with the current
    // step's buttons.
    model.finish.primary = !model.currentStep.has_value();
    return model;
}
