// The tray panel's view-model: the status line for every server state, the readouts and notices, the device,
// agent and rule rows, the profile line and the demo section, each button with the action it performs.
#include "UiFixtures.h"

#include "ui/models/PanelModel.h"

#include <QtTest>

using namespace UiFixtures;
using HookStatus = HookInstaller::Status;
// The data tables below keep their cells in QVariants, and these declarations let the two types be
// stored there. They belong at global scope, ahead of the first use.
Q_DECLARE_METATYPE(UiState)
Q_DECLARE_METATYPE(Tone)

class PanelModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs this once before the first test function. Expected texts such as "1 profile" and
    // "12 profiles" or "1 minute ago" and "59 minutes ago" need the plural forms in place by then.
    void initTestCase() { UiText::EnglishPlurals::install(); }

    void statusLine_data()
    {
        QTest::addColumn<UiState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<bool>("lit");

        // One state is changed from row to row. Each row stores its own copy, so later changes
        // don't reach it, but whatever isn't reset with listening() carries over into the next
        // row.
        UiState state = listening();
        QTest::newRow("listening, none") << state << "Ready · no device connected" << Tone::orange << true;
        state.sessions = {{"p1", "Kessa's iPhone"}};
        QTest::newRow("listening, one") << state << "Connected · Kessa's iPhone" << Tone::green << true;
        // The first session's name stands for all, followed by how many more there are: three
        // sessions give "A" and 3 - 1 = 2.
        state.sessions = {{"p1", "A"}, {"p2", "B"}, {"p3", "C"}};
        QTest::newRow("listening, three") << state << "Connected · A +2" << Tone::green << true;
        // The server still listens here, yet the start-up error takes the line. The next row keeps
        // the error and stops the server, with the same result.
        state = listening();
        state.startupError = "boom";
        QTest::newRow("start-up error wins") << state << "Not running: boom" << Tone::red << true;
        state.serverState = BridgeServer::State::stopped();
        QTest::newRow("start-up error, stopped") << state << "Not running: boom" << Tone::red << true;
        // Starting afresh drops the start-up error, which would otherwise hide the three server
        // states that follow.
        state = listening();
        // A failed server is orange and unlit, unlike the start-up error, which is red and lit.
        state.serverState = BridgeServer::State::failed("x");
        QTest::newRow("failed") << state << "Problem: x" << Tone::orange << false;
        state.serverState = BridgeServer::State::stopped();
        QTest::newRow("stopped") << state << "Stopped" << Tone::white << false;
        state.serverState = BridgeServer::State::starting();
        QTest::newRow("starting") << state << "Starting…" << Tone::white << false;
    }
    void statusLine()
    {
        QFETCH(UiState, state);
        const PanelModel model = PanelModel::build(state, now);
        // QTEST compares with the current row's cell in the named column, so the names here must
        // match those given to addColumn.
        QTEST(model.statusText, "text");
        QTEST(model.statusTone, "tone");
        QTEST(model.statusLit, "lit");
    }

    void readoutsAndNotices_data()
    {
        QTest::addColumn<UiState>("state");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("noticeButtons");

        // The details are listed in the order of the readouts: accessibility, Claude Code's hooks,
        // Codex's hooks.
        UiState state = listening();
        QTest::newRow("all in place")
            << state << QStringList{"Allowed", "Connected", "Connected"} << QStringList{} << QStringList{};
        // Three things are missing but only two notices appear, since absent Codex hooks show in
        // the readout alone. The two notices have three buttons between them.
        state.accessibilityGranted = false;
        state.hooksStatus = HookStatus::notInstalled();
        state.codexHooksStatus = HookStatus::notInstalled();
        QTest::newRow("nothing in place")
            << state << QStringList{"Not allowed", "Not connected", "Not connected"}
            << QStringList{"Keys that press shortcuts need Accessibility. Links, Shortcuts and apps work "
                           "without it.",
                           "Connect Claude Code so its sessions show on your phone and ask there."}
            << QStringList{"Allow…", "Open Settings", "Connect…"};
        state = listening();
        // An unreadable Codex status reads "Not connected" and raises no notice, while the same
        // status for Claude Code, in the next row, reads "Can't read" and raises one with the
        // reason.
        state.hooksStatus = HookStatus::outdated();
        state.codexHooksStatus = HookStatus::unreadable("bad");
        QTest::newRow("outdated, unreadable")
            << state << QStringList{"Allowed", "Needs update", "Not connected"}
            << QStringList{"Claude Code's hooks point to another copy of the bridge."}
            << QStringList{"Update Hooks…"};
        // Codex's unreadable status is carried over from the row above. The socket error adds a
        // notice after the one about the hooks and leaves the readouts as they are.
        state.hooksStatus = HookStatus::unreadable("Unexpected token at 3");
        state.hookSocketError = "Address in use";
        QTest::newRow("unreadable, socket error")
            << state << QStringList{"Allowed", "Can't read", "Not connected"}
            << QStringList{"Can't read Claude Code settings: Unexpected token at 3",
                           "Agents can't reach the bridge: Address in use"}
            << QStringList{"Show Hooks…"};
        // Hooks that wait for trust still read "Connected", so the details equal those of the
        // first row and only the notice tells the two apart.
        state = listening();
        state.codexAwaitingTrust = true;
        QTest::newRow("codex waiting for trust")
            << state << QStringList{"Allowed", "Connected", "Connected"}
            << QStringList{"Codex runs Pallisor's hooks only after you trust them: in Codex, open /hooks and "
                           "approve "
                           "Pallisor's once."}
            << QStringList{"Codex Hooks…"};
    }
    void readoutsAndNotices()
    {
        QFETCH(UiState, state);
        QFETCH(QStringList, details);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, noticeButtons);
        const PanelModel model = PanelModel::build(state, now);
        // The buttons of all notices are gathered into one list in order, to compare with the
        // row's single noticeButtons column.
        QStringList shownDetails, shownNotices, shownButtons;
        for (const auto& readout : model.readouts)
            shownDetails << readout.detail;
        for (const Notice& notice : model.notices) {
            shownNotices << notice.message;
            for (const UiButton& button : notice.buttons)
                shownButtons << button.title;
        }
        QCOMPARE(shownDetails, details);
        QCOMPARE(shownNotices, notices);
        QCOMPARE(shownButtons, noticeButtons);
    }

    // Every status but installed makes the Codex tile open its hooks window, without raising the app.
    void codexTileOpensItsWindowUnlessInstalled_data()
    {
        // The status travels as an int and is cast back in the test, which spares a metatype
        // declaration for the enum.
        QTest::addColumn<int>("status");
        QTest::newRow("not installed") << int(HookStatus::Kind::notInstalled);
        QTest::newRow("outdated") << int(HookStatus::Kind::outdated);
        QTest::newRow("unreadable") << int(HookStatus::Kind::unreadable);
        QTest::newRow("installed") << int(HookStatus::Kind::installed);
    }
    void codexTileOpensItsWindowUnlessInstalled()
    {
        QFETCH(int, status);
        UiState state = listening();
        // The reason "why" is given with every kind, so the kind alone decides what the click
        // does.
        state.codexHooksStatus = {HookStatus::Kind(status), "why"};
        const PanelModel model = PanelModel::build(state, now);
        // The Codex tile is the third readout, after accessibility and Claude Code.
        const UiAction click = model.readouts[2].click;
        if (HookStatus::Kind(status) == HookStatus::Kind::installed) {
            QCOMPARE(click.kind, UiAction::Kind::none);
        } else {
            QCOMPARE(click, UiAction::open("codex-hooks", false));
        }
        // Accessibility is allowed and Claude Code connected in this state, and their tiles do
        // nothing when clicked, whatever the Codex status is.
        QCOMPARE(model.readouts[0].click.kind, UiAction::Kind::none);
        QCOMPARE(model.readouts[1].click.kind, UiAction::Kind::none);
    }

    void devices()
    {
        UiState state = listening();
        QVERIFY(PanelModel::build(state, now).devicesEmptyText == QString("Nothing paired yet."));
        // The three phones cover an absent one, a connected one and one from the day before. 5 *
        // 60 = 300 seconds back reads as "5 minutes ago". The second gets only an id and a name,
        // and its "IPAD" in capitals must still make it a tablet.
        state.pairedPhones = {phone("p1", "Kessa's iPhone", now.addSecs(-5 * 60)), phone("p2", "Studio IPAD"),
                              phone("p3", "Old phone", now.addDays(-1))};
        // The session shares the id p2 with the second phone, which is what marks that phone as
        // connected although it was given no last-seen time.
        state.sessions = {{"p2", "Studio IPAD"}};
        const PanelModel model = PanelModel::build(state, now);
        // The empty text is an optional: set while nothing is paired, unset once there is a phone
        // to list.
        QVERIFY(!model.devicesEmptyText);
        QCOMPARE(model.devices.size(), 3);
        QCOMPARE(model.devices[0].detail, "Last seen 5 minutes ago");
        QVERIFY(!model.devices[0].online && !model.devices[0].tablet);
        // Rows keep the order of pairedPhones; the connected phone isn't moved to the top.
        QCOMPARE(model.devices[1].detail, "Connected");
        QVERIFY(model.devices[1].online && model.devices[1].tablet);
        QCOMPARE(model.devices[2].detail, "Last seen yesterday");
        // The action carries the phone's id, since two phones could bear the same name.
        QCOMPARE(model.devices[0].unpair.action, UiAction::of(UiAction::Kind::unpair, "p1"));
        QVERIFY(model.devices[0].unpair.destructive);
        // Never seen since pairing: the name alone.
        state.pairedPhones = {phone("p4", "New")};
        state.sessions.clear();
        QCOMPARE(PanelModel::build(state, now).devices[0].detail, QString());
    }

    void pairNeedsAListeningServer_data()
    {
        QTest::addColumn<int>("server");
        QTest::newRow("stopped") << int(BridgeServer::State::Kind::stopped);
        QTest::newRow("starting") << int(BridgeServer::State::Kind::starting);
        QTest::newRow("failed") << int(BridgeServer::State::Kind::failed);
        QTest::newRow("listening") << int(BridgeServer::State::Kind::listening);
    }
    void pairNeedsAListeningServer()
    {
        QFETCH(int, server);
        UiState state = listening();
        // Only the kind changes and the rest of the listening state stays, so the button's state
        // can depend on nothing else here.
        state.serverState.kind = BridgeServer::State::Kind(server);
        const PanelModel model = PanelModel::build(state, now);
        // The expected value is taken from isListening() instead of a column, so the button and
        // the server's own answer can't drift apart.
        QCOMPARE(model.pair.enabled, state.serverState.isListening());
        // The action is the same in every row; a server that isn't listening disables the button
        // without taking its action away.
        QCOMPARE(model.pair.action, UiAction::open("pair"));
    }

    void agentRows()
    {
        UiState state = listening();
        // Seven sessions, s0 to s6, against a panel that shows five: s5 and s6 are left out.
        for (int i = 0; i < 7; ++i)
            state.agentSessions.append(session(QString("s%1").arg(i), AgentSession::Status::running, i));
        PanelModel model = PanelModel::build(state, now);
        QCOMPARE(model.agents.size(), 5);
        QCOMPARE(model.agents.first().id, "s0"); // the controller's order, newest first, is kept
        QCOMPARE(model.agents.last().id, "s4");
        // With rows to show there is no empty text, and with no chat session among them there is
        // no chat line.
        QVERIFY(!model.agentsEmptyText && !model.chatLine);
        QCOMPARE(model.agentsMenu.size(), 2);
        QCOMPARE(model.agentsMenu[1].action, UiAction::of(UiAction::Kind::removeHooks, "claudeCode"));

        // Chat sessions only: the chat line, and the empty text by the hooks' status.
        state.agentSessions = {session("chat.dot", AgentSession::Status::completed, 0, "ChatGPT"),
                               session("chat.claude", AgentSession::Status::completed, 0, "Claude"),
                               session("chat.verra", AgentSession::Status::completed, 0, "Verra")};
        // The three chat sessions become one line of their sources' names and no rows, so the
        // empty text is set although agentSessions isn't empty.
        model = PanelModel::build(state, now);
        QCOMPARE(model.chatLine, QString("ChatGPT · Claude · Verra"));
        QCOMPARE(model.agentsEmptyText, QString("No Claude Code session running."));
        // The same chat sessions without Claude Code's hooks: the empty text now speaks of agents
        // not being connected, and the menu, whose second entry removed those hooks, has nothing
        // left to offer.
        state.hooksStatus = HookStatus::notInstalled();
        model = PanelModel::build(state, now);
        QCOMPARE(model.agentsEmptyText, QString("No agents connected."));
        QVERIFY(model.agentsMenu.isEmpty());
    }

    void agentRowByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<bool>("lit");
        // The opacity applies to the status word; only a completed session has it dimmed, to 0.6.
        QTest::addColumn<double>("opacity");
        QTest::newRow("running") << int(AgentSession::Status::running) << "Working" << Tone::white << true
                                 << 1.0;
        QTest::newRow("waiting") << int(AgentSession::Status::waiting) << "Needs you" << Tone::orange << true
                                 << 1.0;
        QTest::newRow("paused") << int(AgentSession::Status::paused) << "Paused" << Tone::blue << false
                                << 1.0;
        // Paused and completed are both blue and unlit, so the word and its opacity are what tell
        // them apart.
        QTest::newRow("completed") << int(AgentSession::Status::completed) << "Your turn" << Tone::blue
                                   << false << 0.6;
        QTest::newRow("failed") << int(AgentSession::Status::failed) << "Failed" << Tone::red << true << 1.0;
    }
    void agentRowByStatus()
    {
        QFETCH(int, status);
        AgentSession agent = session("s", AgentSession::Status(status));
        // Set for every row, so the auto-approving mark has to follow the permission mode and not
        // the status.
        agent.permissionMode = "bypassPermissions";
        // The row is built from the session alone, without a UiState around it.
        const PanelModel::AgentRow row = PanelModel::agentRow(agent);
        QTEST(row.statusWord, "word");
        QTEST(row.tone, "tone");
        QTEST(row.lit, "lit");
        QTEST(row.wordOpacity, "opacity");
        QVERIFY(row.autoApproving);
        QCOMPARE(row.headline, "doing s");
    }

    void rulesCountAndRevoke()
    {
        UiState state = listening();
        // The title is an optional and stays unset while there are no rules.
        QVERIFY(!PanelModel::build(state, now).rulesTitle);
        state.allowRules = {rule("npm test")};
        PanelModel model = PanelModel::build(state, now);
        QCOMPARE(model.rulesTitle, QString("1 allow rule"));
        QCOMPARE(model.rules[0].pattern, "npm test");
        QCOMPARE(model.rules[0].detail, "tesso · bash");
        QCOMPARE(model.rules[0].revoke.action.kind, UiAction::Kind::revokeRule);
        // The rule's id goes in the action's own rule field, which is why kind and id are compared
        // one by one here.
        QCOMPARE(model.rules[0].revoke.action.rule, state.allowRules[0].id);
        state.allowRules = {rule("a"), rule("b"), rule("c")};
        QCOMPARE(PanelModel::build(state, now).rulesTitle, QString("3 allow rules"));
    }

    void profileLine_data()
    {
        // Optional columns keep "no app" and "no profile" distinct from an empty name.
        QTest::addColumn<std::optional<QString>>("app");
        QTest::addColumn<std::optional<QString>>("profile");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<QString>>("line");
        QTest::addColumn<QString>("countText");
        // A cell's type must match its column's exactly, so the optionals are spelled out; a plain
        // literal would be stored as a QString.
        QTest::newRow("app and profile") << std::optional<QString>("Figma") << std::optional<QString>("Figma")
                                         << 12 << std::optional<QString>("Figma → Figma") << "12 profiles";
        QTest::newRow("app only") << std::optional<QString>("Files") << std::optional<QString>() << 1
                                  << std::optional<QString>("Files") << "1 profile";
        // Zero takes the plural, "0 profiles", and without an app in front there is no line at
        // all.
        QTest::newRow("no app") << std::optional<QString>() << std::optional<QString>() << 0
                                << std::optional<QString>() << "0 profiles";
    }
    void profileLine()
    {
        QFETCH(std::optional<QString>, app);
        QFETCH(std::optional<QString>, profile);
        UiState state = listening();
        state.frontmostAppName = app;
        state.activeProfileName = profile;
        QFETCH(int, count);
        state.profileCount = count;
        const PanelModel model = PanelModel::build(state, now);
        QTEST(model.profileLine, "line");
        QTEST(model.profileCountText, "countText");
        // The line is lit by an active profile and not by the app: the "app only" row shows
        // "Files" unlit.
        QCOMPARE(model.profileLit, profile.has_value());
        QVERIFY(!model.profilesNotice);
        // A model is a snapshot of the state it was built from, so the error set now needs a new
        // build to show. Its text is passed on unchanged, with a button that reloads the profiles.
        state.profilesError = "profiles.json line 3: missing \"id\"";
        const Notice notice = *PanelModel::build(state, now).profilesNotice;
        QCOMPARE(notice.message, *state.profilesError);
        QCOMPARE(notice.buttons[0].action, UiAction::of(UiAction::Kind::reloadProfiles));
    }

    void mockSectionOnlyWithTheDemoOption()
    {
        UiState state = listening();
        QVERIFY(!PanelModel::build(state, now).showsMock);
        // The option alone makes the section appear; with nothing playing it reads "Idle".
        state.mockEnabled = true;
        PanelModel model = PanelModel::build(state, now);
        QVERIFY(model.showsMock);
        QCOMPARE(model.mockText, "Idle");
        // The buttons come in a fixed order: main loop, burst, stop. The first two share an action
        // kind and differ in the demo's name.
        QCOMPARE(model.mockButtons[0].action, UiAction::of(UiAction::Kind::playDemo, "main"));
        QCOMPARE(model.mockButtons[1].action, UiAction::of(UiAction::Kind::playDemo, "burst"));
        QVERIFY(!model.mockButtons[2].enabled);
        // The text after "Playing: " is mockPlaying as it stands, and a value there is what
        // enables the stop button.
        state.mockPlaying = "burst";
        model = PanelModel::build(state, now);
        QCOMPARE(model.mockText, "Playing: burst");
        QVERIFY(model.mockButtons[2].enabled);
        QCOMPARE(model.mockButtons[2].action, UiAction::of(UiAction::Kind::stopDemo));
    }

    void footer()
    {
        const PanelModel model = PanelModel::build(listening(), now);
        QCOMPARE(model.macName, "kessa-laptop");
        // Setup comes first and quitting second; the indexes below rely on that order.
        QCOMPARE(model.footer[0].title, "Set Up…");
        QCOMPARE(model.footer[0].action, UiAction::open("setup"));
        QCOMPARE(model.footer[1].action, UiAction::of(UiAction::Kind::quit));
    }

    // The relative dates of "Last seen", around each step of the table.
    void relativeDates_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // A time ahead of now, as from a clock that runs differently, reads "now" and not as a
        // negative age.
        QTest::newRow("future") << now.addSecs(30) << "now";
        QTest::newRow("59 s") << now.addSecs(-59) << "now";
        QTest::newRow("1 min") << now.addSecs(-60) << "1 minute ago";
        // 59 * 60 + 59 = 3599 seconds, one short of the hour: minutes are cut down to whole ones,
        // so this is still 59. The next row, at 3600, is the first to count in hours.
        QTest::newRow("59 min") << now.addSecs(-59 * 60 - 59) << "59 minutes ago";
        QTest::newRow("1 h") << now.addSecs(-3600) << "1 hour ago";
        // Hours are used only within the same calendar day. This row and the next need a fixture
        // time of 11:00 or later but before 13:00: from 12:00, 11 hours back is 01:00 today and 13
        // hours back is 23:00 the day before.
        QTest::newRow("11 h, same day") << now.addSecs(-11 * 3600) << "11 hours ago";
        QTest::newRow("13 h, yesterday") << now.addSecs(-13 * 3600) << "yesterday";
        QTest::newRow("2 days") << now.addDays(-2) << "2 days ago";
        QTest::newRow("6 days") << now.addDays(-6) << "6 days ago";
        // From seven days on the date itself is shown. The expected text is made with the default
        // locale's short format, so the row doesn't depend on the machine's language.
        QTest::newRow("a week") << now.addDays(-7)
                                << QLocale().toString(now.addDays(-7).date(), QLocale::ShortFormat);
    }
    void relativeDates()
    {
        QFETCH(QDateTime, time);
        // Both times are passed in, so the result doesn't hang on when the test runs.
        QTEST(UiText::relativeDate(time, now), "text");
    }
};

// The view-model is plain data, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(PanelModelTest)
#include "tst_panelmodel.moc"
