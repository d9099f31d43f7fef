// The setup, pairing and hooks windows' view-models: which step is done and current, the progress line, the
// skipped steps as stored, the chat keys, the pairing countdowns and states, the hooks window's buttons.
#include "UiFixtures.h"

#include "ui/models/HooksModel.h"
#include "ui/models/PairingModel.h"
#include "ui/models/SetupModel.h"

#include <QtTest>

using namespace UiFixtures;
using HookStatus = HookInstaller::Status;
using TestKind = SetupTestState::Kind;
// The macro specialises a Qt template, so it stands outside any namespace, and before the test
// functions that use UiState as a column.
Q_DECLARE_METATYPE(UiState)

namespace {

// The starting point for most cases: the bridge listens, but none of the six steps is done. In a
// catalogue entry the fourth field marks a chat used in the browser and the fifth one that is
// installed; chatKeys() relies on Claude being uninstalled here.
UiState fresh()
{
    UiState state = listening();
    state.accessibilityGranted = false;
    state.hooksStatus = HookStatus::notInstalled();
    state.codexHooksStatus = HookStatus::notInstalled();
    state.chatCatalogue = {{"chat.dot", "ChatGPT", "ChatGPT", false, true},
                           {"chat.claude", "Claude", "Claude", false, false},
                           {"chat.gemini", "Gemini", "gemini.google.com", true, true}};
    return state;
}

// One character for each step in order, so "x...x." means that steps 1 and 5 are done. As a
// string, a failing row shows all the steps at once.
QString doneFlags(const SetupModel& model)
{
    QString flags;
    for (bool done : model.done)
        flags += done ? QLatin1Char('x') : QLatin1Char('.');
    return flags;
}

// Counts steps from 1, as the window does, so number has to be at least 1 and at most the count of
// steps. The reference points into the model: with a temporary model it may be used only within
// the same expression, or has to be copied.
const SetupModel::Step& step(const SetupModel& model, int number)
{
    return model.steps[number - 1];
}

} // namespace

// The functions ending in _data supply the rows for the function of the same name. Models are
// built from a state and the fixed time now, so no clock or window takes part.
class WindowModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { UiText::EnglishPlurals::install(); }

    void stepsDoneAndCurrent_data()
    {
        QTest::addColumn<UiState>("state");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<QString>("done");
        QTest::addColumn<int>("current"); // 0: none
        QTest::addColumn<QString>("progress");

        // The same state is changed from row to row, and the later rows build on what was set
        // before them.
        UiState state = fresh();
        QTest::newRow("nothing") << state << ""
                                 << "......" << 1 << "Setup · 0 of 6 ready";
        state.accessibilityGranted = true;
        // Steps 1 and 5 are done with a gap between them. The current step is the first open one,
        // 2, and not the one after the last that was done.
        state.sessions = {{"p1", "Kessa's iPhone"}};
        QTest::newRow("keys and a phone") << state << ""
                                          << "x...x." << 2 << "Setup · 2 of 6 ready";
        // A skipped step counts as done in the flags and in the progress: two finished and three
        // skipped make 5 of 6, and the test is left.
        QTest::newRow("skipped hooks and chat") << state << "chat,claude,codex"
                                                << "xxxxx." << 6 << "Setup · 5 of 6 ready";
        // Hooks that are there but outdated, or whose file can't be read, don't finish their step;
        // the row expects the same result as with no hooks at all.
        state.hooksStatus = HookStatus::outdated();
        state.codexHooksStatus = HookStatus::unreadable("bad");
        QTest::newRow("outdated and unreadable stay open") << state << ""
                                                           << "x...x." << 2 << "Setup · 2 of 6 ready";
        state.hooksStatus = HookStatus::installed();
        state.codexHooksStatus = HookStatus::installed();
        state.chatChoices = {{"chat.dot", "ChatGPT"}};
        // A rejection is also an answer that made the whole way from the phone and back, so it
        // finishes the test step. With nothing left open there is no current step, written as 0.
        state.setupTest = {TestKind::rejected, {}};
        QTest::newRow("all, test rejected") << state << ""
                                            << "xxxxxx" << 0 << "Setup · 6 of 6 ready";
        // Without an answer nothing is proved about the way to the phone, so the step opens again
        // and is the current one.
        state.setupTest = {TestKind::noAnswer, {}};
        QTest::newRow("no answer leaves it open") << state << ""
                                                  << "xxxxx." << 6 << "Setup · 5 of 6 ready";
        state.setupTest = {TestKind::failed, "The hook helper didn't run."};
        QTest::newRow("failed leaves it open") << state << ""
                                               << "xxxxx." << 6 << "Setup · 5 of 6 ready";
    }
    void stepsDoneAndCurrent()
    {
        QFETCH(UiState, state);
        QFETCH(QString, skipped);
        QFETCH(int, current);
        const SetupModel model = SetupModel::build(state, SkippedSteps::read(skipped), now);
        // QTEST compares with the column of that name directly, which is why done and progress
        // aren't fetched above.
        QTEST(doneFlags(model), "done");
        // currentStep is empty when all is done; 0 can stand for that because the steps count from
        // 1.
        QCOMPARE(model.currentStep.value_or(0), current);
        QTEST(model.progressText, "progress");
        // The loop checks what must hold in every row of the table: buttons stand out in the
        // current step alone, and its count of highlighted steps is compared below.
        int highlighted = 0, skips = 0;
        for (const SetupModel::Step& row : model.steps) {
            highlighted += row.current;
            skips += row.skip.has_value();
            for (const UiButton& button : row.actions)
                QCOMPARE(button.primary, row.current);
            // Done is tested before current, so a finished step reads "Done" to a screen reader,
            // and an open one that isn't next reads as its number.
            QCOMPARE(row.accessibilityValue, row.done      ? QString("Done")
                                             : row.current ? QString("Next step")
                                                           : QString("Step %1").arg(row.number));
        }
        QCOMPARE(highlighted, current ? 1 : 0);
        // At most one and not exactly one, since there may be no current step, or one that offers
        // no skip.
        QVERIFY(skips <= 1);
        // Finish stands out once no step is open; until then the current step has the primary
        // buttons, so the two never compete.
        QCOMPARE(model.finish.primary, current == 0);
        QCOMPARE(model.finish.action, UiAction::of(UiAction::Kind::finishSetup));
    }

    void skipOnlyOnTheCurrentRow()
    {
        UiState state = fresh();
        state.accessibilityGranted = true;
        const SetupModel model = SetupModel::build(state, {}, now);
        // With the keys granted, step 2 is current. Its skip action carries the name "claude", the
        // same word that SkippedSteps stores.
        QCOMPARE(step(model, 2).skip->action, UiAction::of(UiAction::Kind::skipStep, "claude"));
        QVERIFY(!step(model, 3).skip && !step(model, 4).skip);
        QCOMPARE(step(model, 2).actions[0].title, "Connect…");
        QCOMPARE(step(model, 2).actions[0].action, UiAction::open("hooks"));
        // Steps that aren't current keep their actions, so Codex can be connected before Claude
        // Code.
        QCOMPARE(step(model, 3).actions[0].action, UiAction::open("codex-hooks"));
        QVERIFY(step(model, 1).actions.isEmpty()); // granted: no "Allow…"
        QVERIFY(!step(model, 2).detail.isEmpty());
    }

    void skippedStepsAsStored()
    {
        SkippedSteps skipped = SkippedSteps::read({});
        // with() returns a changed copy, so its result has to be assigned back or the step is
        // lost.
        skipped = skipped.with("claude");
        QCOMPARE(skipped.written(), "claude");
        skipped = skipped.with("codex");
        QCOMPARE(skipped.written(), "claude,codex");
        skipped = skipped.with("chat");
        // Added last but written first: the names are kept in a QSet, which has no order of its
        // own, and are written alphabetically so that the stored text doesn't vary.
        QCOMPARE(skipped.written(), "chat,claude,codex");
        // The text splits at its commas into four parts, three of them empty. Those are dropped;
        // otherwise an empty name would count as a skipped step.
        QCOMPARE(SkippedSteps::read(",,chat,").names, QSet<QString>{"chat"});
    }

    void skippedSubtitles()
    {
        UiState state = fresh();
        const SkippedSteps skipped = SkippedSteps::read("chat,claude,codex");
        SetupModel model = SetupModel::build(state, skipped, now);
        QCOMPARE(step(model, 2).subtitle, "Skipped.");
        QCOMPARE(step(model, 3).subtitle, "Skipped.");
        QCOMPARE(step(model, 4).subtitle, "Skipped.");
        // The skipped names stay the same from here on. What is really set up wins over the mark,
        // so a step skipped earlier shows its normal text again once it is done.
        state.hooksStatus = HookStatus::installed();
        state.chatChoices = {{"chat.dot", "ChatGPT"}};
        model = SetupModel::build(state, skipped, now);
        QCOMPARE(step(model, 2).subtitle, "Its sessions and approvals, on your phone.");
        QCOMPARE(step(model, 2).actions[0].title, "Hooks…");
        QCOMPARE(step(model, 4).subtitle, "Pick the ones you can talk to from your phone.");
    }

    void pairingStep_data()
    {
        QTest::addColumn<UiState>("state");
        QTest::addColumn<QString>("subtitle");
        UiState state = fresh();
        QTest::newRow("nothing paired") << state << "Scan the code with Pallisor on your phone.";
        // Paired but without a session: the phone is known and not connected, so the text asks to
        // open the app rather than to scan again.
        state.pairedPhones = {phone("p1", "Kessa's iPhone")};
        QTest::newRow("paired, away") << state << "Paired. Open Pallisor on your phone.";
        // With several sessions the text names the first in the list. That is the iPad here,
        // though the iPhone is the one listed as paired.
        state.sessions = {{"p2", "Studio iPad"}, {"p1", "Kessa's iPhone"}};
        QTest::newRow("two connected") << state << "Connected: Studio iPad.";
    }
    void pairingStep()
    {
        QFETCH(UiState, state);
        // The model is a temporary, which lives to the end of this expression; the reference from
        // step() must not be kept beyond it.
        QTEST(step(SetupModel::build(state, {}, now), 5).subtitle, "subtitle");
    }

    // Step 5 current: the inline block with the code, "Code expired" with "New Code" once a listening
    // bridge's code was withdrawn, and the waiting text only while the bridge isn't listening.
    void inlinePairing()
    {
        UiState state = fresh();
        const SkippedSteps skipped = SkippedSteps::read("chat,claude,codex");
        // Together with the three skipped steps this leaves step 5 as the first open one, and the
        // inline block exists only while that step is current.
        state.accessibilityGranted = true;
        state.pairedPhones = {phone("p1", "Kessa's iPhone")}; // paired but away: still current
        // 65 s are one minute and five seconds, shown as 1:05 below.
        state.invite = invite(now.addSecs(65).toMSecsSinceEpoch());
        SetupModel model = SetupModel::build(state, skipped, now);
        QCOMPARE(model.currentStep, 5);
        // The inline block brings its own New Code button, so the row doesn't also offer to open
        // the pairing window.
        QVERIFY(step(model, 5).actions.isEmpty());
        QCOMPARE(model.inlinePairing->countdown, "Expires in 1:05 · works once");
        QCOMPARE(model.inlinePairing->url, state.invite->url());
        QCOMPARE(model.inlinePairing->newCode->action, UiAction::of(UiAction::Kind::newCode));

        state.invite.reset();
        model = SetupModel::build(state, skipped, now);
        QCOMPARE(model.inlinePairing->countdown, "Code expired");
        // Expired and waiting exclude each other: a new code can be asked for only in the first,
        // and neither of them has a link to show.
        QVERIFY(model.inlinePairing->newCode && !model.inlinePairing->url && !model.inlinePairing->waiting);

        // There is still no invite; the server state alone turns "expired" into "waiting", as a
        // bridge that is starting hasn't had a code to lose.
        state.serverState = BridgeServer::State::starting();
        model = SetupModel::build(state, skipped, now);
        QCOMPARE(model.inlinePairing->countdown, "Waiting for the bridge to start…");
        QVERIFY(model.inlinePairing->waiting && !model.inlinePairing->newCode);

        // A session finishes step 5 even though the server state still says starting. The block
        // goes, and the button that opens the pairing window comes back.
        state.sessions = {{"p1", "Kessa's iPhone"}};
        model = SetupModel::build(state, skipped, now);
        QVERIFY(!model.inlinePairing);
        QCOMPARE(step(model, 5).actions[0].action, UiAction::open("pair"));
    }

    void testStep_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        // The test needs a phone to answer it, so the button stays visible but disabled until one
        // is connected.
        QTest::newRow("idle, no phone") << int(TestKind::idle) << false << "A harmless approval, end to end."
                                        << "Send Test" << false;
        QTest::newRow("idle") << int(TestKind::idle) << true << "A harmless approval, end to end."
                              << "Send Test" << true;
        // Disabled although a phone is there, so a second test can't be started while the first is
        // unanswered.
        QTest::newRow("waiting") << int(TestKind::waiting) << true << "Answer it on your phone."
                                 << "Waiting…" << false;
        // Approved and rejected share their text: either answer shows that the way to the phone
        // and back works.
        QTest::newRow("approved") << int(TestKind::approved) << true << "Everything works."
                                  << "Send Test" << true;
        QTest::newRow("rejected") << int(TestKind::rejected) << true << "Everything works."
                                  << "Send Test" << true;
        QTest::newRow("no answer") << int(TestKind::noAnswer) << true
                                   << "No answer. Is Pallisor open on your phone?"
                                   << "Send Test" << true;
        QTest::newRow("failed") << int(TestKind::failed) << true
                                << "Couldn't send: The hook helper didn't run."
                                << "Send Test" << true;
    }
    void testStep()
    {
        QFETCH(int, kind);
        QFETCH(bool, phone);
        UiState state = fresh();
        // Every row gets the failure text, so this also checks that the other kinds don't show it.
        state.setupTest = {TestKind(kind), "The hook helper didn't run."};
        if (phone)
            state.sessions = {{"p1", "Kessa's iPhone"}};
        // Copied and not held by reference, because the model it comes from is gone at the end of
        // this statement.
        const SetupModel::Step row = step(SetupModel::build(state, {}, now), 6);
        QTEST(row.subtitle, "subtitle");
        QTEST(row.actions[0].title, "button");
        QTEST(row.actions[0].enabled, "enabled");
        QCOMPARE(row.actions[0].action, UiAction::of(UiAction::Kind::runSetupTest));
    }

    void chatKeys()
    {
        UiState state = fresh();
        state.chatChoices = {{"chat.claude", "Work Claude"}};
        const SetupModel model = SetupModel::build(state, {}, now);
        // One key for each catalogue entry, in the catalogue's order, whether it is chosen or not.
        QCOMPARE(model.chatKeys.size(), 3);
        const SetupModel::ChatKey& dot = model.chatKeys[0];
        // A chat has to be chosen before it can be renamed, as the name is kept with the choice.
        // Until then the catalogue's own name shows.
        QVERIFY(!dot.chosen && dot.enabled && !dot.renamable);
        QCOMPARE(dot.name, "ChatGPT");
        QCOMPARE(dot.tooltip, "ChatGPT");
        QCOMPARE(dot.toggle.kind, UiAction::Kind::toggleChat);
        // The flag is the state the click asks for, not the present one: true turns this unchosen
        // chat on, and false below turns the chosen one off.
        QVERIFY(dot.toggle.flag);
        // Uninstalled but chosen: still at full strength, and it can be turned off.
        const SetupModel::ChatKey& claude = model.chatKeys[1];
        QVERIFY(claude.chosen && claude.enabled && claude.renamable);
        QCOMPARE(claude.name, "Work Claude");
        QCOMPARE(claude.opacity, 1.0);
        QCOMPARE(claude.tooltip, "Not installed");
        QVERIFY(!claude.toggle.flag);
        // The tooltip of a browser chat names its site, where an installed app has its name and an
        // uninstalled one says so.
        QCOMPARE(model.chatKeys[2].tooltip, "gemini.google.com, in your browser");
        state.chatChoices.clear();
        const SetupModel::ChatKey off = SetupModel::build(state, {}, now).chatKeys[1];
        // The same uninstalled Claude, no longer chosen: now there is nothing to turn off, so the
        // key is disabled and dimmed to 0.4.
        QVERIFY(!off.enabled);
        QCOMPARE(off.opacity, 0.4);
    }

    void windowOpensOnIntroOnlyForAStoredFalse()
    {
        UiState state = fresh();
        state.setupFinished = false;
        QVERIFY(SetupModel::startsWithIntro(state));
        // Three cases: false means setup was begun and not finished, an empty value means nothing
        // was stored, and true means it is over. Treating empty as false would bring the intro up
        // where nothing had asked for it.
        state.setupFinished.reset();
        QVERIFY(!SetupModel::startsWithIntro(state));
        state.setupFinished = true;
        QVERIFY(!SetupModel::startsWithIntro(state));
    }

    void countdowns_data()
    {
        QTest::addColumn<qint64>("leftMillis");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("inline");
        QTest::newRow("299 s") << qint64(299000) << "Code expires in 4:59 · works once"
                               << "Expires in 4:59 · works once";
        // Part seconds are cut off, not rounded: 299.9 s gives 299, which is 4 minutes and 59
        // seconds. Rounding up would show 5:00.
        QTest::newRow("299.9 s") << qint64(299900) << "Code expires in 4:59 · works once"
                                 << "Expires in 4:59 · works once";
        // 65 s are 1 minute and 5 seconds, and the seconds are padded to two digits, so it reads
        // 1:05 and not 1:5.
        QTest::newRow("65 s") << qint64(65000) << "Code expires in 1:05 · works once"
                              << "Expires in 1:05 · works once";
        QTest::newRow("60 s") << qint64(60000) << "Code expires in 1:00 · works once"
                              << "Expires in 1:00 · works once";
        QTest::newRow("1 s") << qint64(1000) << "Code expires in 0:01 · works once"
                             << "Expires in 0:01 · works once";
        // Less than a whole second left is cut to 0 and already counts as expired, so "0:00" never
        // shows.
        QTest::newRow("0.9 s") << qint64(900) << "Code expired"
                               << "Code expired";
        QTest::newRow("0.4 s") << qint64(400) << "Code expired"
                               << "Code expired";
        QTest::newRow("exactly now") << qint64(0) << "Code expired"
                                     << "Code expired";
        // A time in the past gives a negative remainder, which has to read as expired and not as a
        // countdown with a minus sign.
        QTest::newRow("past") << qint64(-5000) << "Code expired"
                              << "Code expired";
    }
    void countdowns()
    {
        QFETCH(qint64, leftMillis);
        // Counted from the same now that is passed on below, so the functions find exactly
        // leftMillis remaining.
        const qint64 expires = now.toMSecsSinceEpoch() + leftMillis;
        // Window and inline text must agree on the time and on the moment of expiry; they differ
        // in their first words while the code is good.
        QTEST(PairingModel::countdown(expires, now), "window");
        QTEST(SetupModel::inlineCountdown(expires, now), "inline");
    }

    void pairingWindowStates()
    {
        UiState state = listening();
        state.invite = invite(now.addSecs(299).toMSecsSinceEpoch());
        PairingModel model = PairingModel::build(state, now);
        QCOMPARE(model.phase, PairingModel::Phase::code);
        QCOMPARE(model.title, "Scan with Pallisor on your iPhone");
        QVERIFY(model.url->startsWith("pallisor://pair?d="));
        QCOMPARE(model.countdownText, "Code expires in 4:59 · works once");
        QCOMPARE(model.caption, "kessa-laptop");
        QCOMPARE(model.newCode.action, UiAction::of(UiAction::Kind::newCode));

        // Withdrawn while listening: expired, with "New Code"; never the start-up wait.
        state.invite.reset();
        model = PairingModel::build(state, now);
        QCOMPARE(model.phase, PairingModel::Phase::expired);
        QCOMPARE(model.countdownText, "Code expired");
        // As in the inline block, no invite means waiting as long as the server is starting.
        state.serverState = BridgeServer::State::starting();
        model = PairingModel::build(state, now);
        QCOMPARE(model.phase, PairingModel::Phase::waiting);
        QCOMPARE(model.caption, "Waiting for the bridge to start…");

        // There is no invite and the server is still starting, yet the paired phone decides the
        // phase: a finished pairing comes before waiting and expired.
        state.lastPairedPhoneName = "Kessa's iPhone";
        // Pairing alone doesn't let the phone press keys. While the permission is missing, the
        // main button asks for it in place of closing the window.
        state.accessibilityGranted = false;
        model = PairingModel::build(state, now);
        QCOMPARE(model.phase, PairingModel::Phase::paired);
        QCOMPARE(model.title, "Paired with Kessa's iPhone");
        QVERIFY(model.allowKeysReminder);
        QCOMPARE(model.caption, "One more thing: allow keys, so they can press shortcuts on this computer.");
        QCOMPARE(model.primary->title, "Allow Keys…");
        QCOMPARE(model.primary->action, UiAction::of(UiAction::Kind::requestAccessibility));
        state.accessibilityGranted = true;
        model = PairingModel::build(state, now);
        QVERIFY(!model.allowKeysReminder);
        QCOMPARE(model.primary->title, "Done");
        // The action carries the id of the window to close, the same "pair" that opens it from
        // setup.
        QCOMPARE(model.primary->action, UiAction::of(UiAction::Kind::closeWindow, "pair"));
        QVERIFY(model.primary->primary);
    }

    void hooksWindowButtons_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("buttons");
        const int claude = int(AgentRef::Vendor::claudeCode);
        const int codex = int(AgentRef::Vendor::codex);
        // Nothing is installed, so there is no Uninstall; the other three states have entries to
        // remove or may have them.
        QTest::newRow("not installed")
            << claude << int(HookStatus::Kind::notInstalled) << QStringList{"Cancel", "Install"};
        // The main button is called "Reinstall" only when the hooks are up to date. For outdated
        // hooks it stays "Install".
        QTest::newRow("installed") << claude << int(HookStatus::Kind::installed)
                                   << QStringList{"Uninstall", "Cancel", "Reinstall"};
        QTest::newRow("outdated") << codex << int(HookStatus::Kind::outdated)
                                  << QStringList{"Uninstall", "Cancel", "Install"};
        QTest::newRow("unreadable") << codex << int(HookStatus::Kind::unreadable)
                                    << QStringList{"Uninstall", "Cancel", "Install"};
    }
    void hooksWindowButtons()
    {
        QFETCH(int, target);
        QFETCH(int, status);
        HooksModel::Input input;
        // Enums travel through the table as int and are turned back here.
        input.target = AgentRef::Vendor(target);
        input.status = {HookStatus::Kind(status), "bad"};
        // The path is the same for the Codex rows, as buttons and actions depend on target and
        // status and not on the file.
        input.settingsPath = "/home/k/.claude/settings.json";
        const HooksModel model = HooksModel::build(input);
        QStringList shown;
        // Collected in the order of the table, with Uninstall first if there is one, so an
        // unexpected or a missing Uninstall changes the list and fails the row.
        if (model.uninstall)
            shown << model.uninstall->title;
        shown << model.cancel.title << model.install.title;
        QTEST(shown, "buttons");
        // Install and remove actions name the vendor, while Cancel names the window, so each of
        // the two is compared with its own kind of id.
        const QString name = target == int(AgentRef::Vendor::codex) ? "codex" : "claudeCode";
        QCOMPARE(model.install.action, UiAction::of(UiAction::Kind::installHooks, name));
        QVERIFY(model.install.primary);
        if (model.uninstall)
            QCOMPARE(model.uninstall->action, UiAction::of(UiAction::Kind::removeHooks, name));
        QCOMPARE(model.cancel.action,
                 UiAction::of(UiAction::Kind::closeWindow, HooksModel::windowID(input.target)));
    }

    void hooksWindowTexts()
    {
        // No target is set, and the title below shows that an input stands for Claude Code until
        // told otherwise.
        HooksModel::Input input;
        input.settingsPath = "/home/k/.claude/settings.json";
        input.snippet = "{\n  \"hooks\": {}\n}";
        input.error = "The settings file isn't a JSON object.";
        HooksModel model = HooksModel::build(input);
        QCOMPARE(model.title, "Connect Claude Code");
        // The backup is named after the file alone, without its directory: settings.json becomes
        // settings.json.before-pallisor.
        QCOMPARE(model.backupNote,
                 "Your existing settings and hooks are kept. A copy of the file is saved as "
                 "settings.json.before-pallisor, and Uninstall removes only Pallisor's entries.");
        QCOMPARE(model.filePath, input.settingsPath);
        QCOMPARE(model.snippet, input.snippet);
        QCOMPARE(model.error, input.error);
        QCOMPARE(model.note, "Running Claude Code sessions pick up the hooks when they restart.");
        QVERIFY(!model.trustNote);

        // The input is used again, so whatever isn't set anew is still Claude Code's. The error is
        // reset for that reason.
        input.target = AgentRef::Vendor::codex;
        input.settingsPath = "/home/k/.codex/hooks.json";
        input.status = HookStatus::installed();
        input.awaitingTrust = true;
        input.error.reset();
        model = HooksModel::build(input);
        QCOMPARE(model.title, "Connect Codex");
        // The backup's name follows the Codex file, which shows that it is derived from the path
        // and not a fixed text.
        QVERIFY(model.backupNote.contains("hooks.json.before-pallisor,"));
        QVERIFY(model.noteProminent);
        QVERIFY(model.trustNote);
        // The status is still installed, so the trust note hangs on awaitingTrust and not on the
        // hooks being there.
        input.awaitingTrust = false;
        QVERIFY(!HooksModel::build(input).trustNote);
    }
};

// Runs with a QCoreApplication and no display. The models must therefore stay free of widgets and
// pixmaps, which need a GUI application.
QTEST_GUILESS_MAIN(WindowModelsTest)
#include "tst_windowmodels.moc"
