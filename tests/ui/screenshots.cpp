// Renders the panel and every window in their main states, offscreen, into PNG files named by window and
// state, so a person can look at them: `make screenshots`, then open build/screenshots/.
#include "UiFixtures.h"

#include "ui/WindowManager.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/PanelWidget.h"
#include "ui/widgets/UiPalette.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

using namespace UiFixtures;
using HookStatus = HookInstaller::Status;

namespace {

// Where the pictures go; main sets it before the first save().
QString folder;

// Writes what the widget shows now to folder/name.png and hides it again. A picture that can't be
// written is only reported on standard error: the run goes on, and the exit code stays 0.
void save(QWidget& widget, const QString& name)
{
    widget.show();
    // Lets pending layout and show events run, so that the grab doesn't catch a half-arranged
    // widget.
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path))
        std::fprintf(stderr, "screenshots: couldn't write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    widget.hide();
}

// Three phones are paired but only p1 has a session. Against the pinned noon, p2 was last seen at
// 09:00 the same day, p3 on 20 February, and p1 has no last-seen time.
UiState busy()
{
    UiState state = listening();
    state.pairedPhones = {phone("p1", "Kessa's iPhone"), phone("p2", "Studio iPad", now.addSecs(-3 * 3600)),
                          phone("p3", "Old phone", now.addDays(-12))};
    state.sessions = {{"p1", "Kessa's iPhone"}};
    // The underscore is there because auto is a C++ keyword.
    AgentSession auto_ = session("s-codex", AgentSession::Status::waiting, 2, "Codex");
    auto_.project = "pallisor-tesso";
    auto_.headline = "Run the test suite?";
    auto_.permissionMode = "auto";
    state.agentSessions = {session("s-claude", AgentSession::Status::running, 1), auto_,
                           session("s-research", AgentSession::Status::completed, 9),
                           session("chat.dot", AgentSession::Status::completed, 0, "ChatGPT"),
                           session("chat.verra", AgentSession::Status::completed, 0, "Verra")};
    state.allowRules = {rule("npm test"), rule("git status")};
    state.frontmostAppName = "Figma";
    state.activeProfileName = "Figma";
    state.profileCount = 12;
    state.chatChoices = {{"chat.dot", "ChatGPT"}};
    return state;
}

// Starts from the healthy base and takes back the permission, both hook installations and the
// finished setup; the server still listens.
UiState firstRun()
{
    UiState state = listening();
    state.accessibilityGranted = false;
    state.hooksStatus = HookStatus::notInstalled();
    state.codexHooksStatus = HookStatus::outdated();
    state.setupFinished = false;
    state.chatCatalogue = {{"chat.dot", "ChatGPT", "ChatGPT", false, true},
                           {"chat.claude", "Claude", "Claude", false, false},
                           {"chat.gemini", "Gemini", "gemini.google.com", true, true},
                           {"chat.verra", "Verra", "verra.chat", true, true}};
    return state;
}

// One panel serves all the shots, and each shot gives it a new model built from the whole state.
// What carries over from shot to shot is therefore what stays set in the local state, which is why
// it is reassigned from listening() or busy() wherever earlier errors must not show.
void panels()
{
    PanelWidget panel;
    const auto shot = [&](const UiState& state, const QString& name) {
        panel.setModel(PanelModel::build(state, now));
        save(panel, QStringLiteral("panel-") + name);
    };
    shot(firstRun(), "ready-first-run");
    shot(busy(), "connected-busy");
    // Builds on the busy state, so the notices appear together with sessions and rules instead of
    // on an empty panel.
    UiState state = busy();
    state.sessions = {{"p1", "Kessa's iPhone"}, {"p2", "Studio iPad"}, {"p3", "Old phone"}};
    state.hooksStatus = HookStatus::unreadable("Unexpected character at line 3");
    state.hookSocketError = "The socket path is longer than 103 bytes.";
    state.profilesError = "profiles.json: line 4: \"actions\" is missing.";
    state.codexAwaitingTrust = true;
    shot(state, "connected-notices");
    state = listening();
    state.serverState = BridgeServer::State::failed("Address already in use");
    shot(state, "problem");
    state = listening();
    state.startupError = "The keychain can't be opened.";
    state.serverState = BridgeServer::State::stopped();
    shot(state, "not-running");
    state = busy();
    state.mockEnabled = true;
    state.mockPlaying = "Figma → Meeting → Xcode"; // the tour's shown name, as the bridge reports it
    shot(state, "demo-playing");
    state = listening();
    // Same field as in the "not-running" shot, but with a text long enough to show how the panel
    // copes with it. The server is left listening here.
    state.startupError = "The keychain can't be opened: the Secret Service answered that the collection "
                         "\"login\" is locked and no prompt could be shown.";
    shot(state, "not-running-long-error");
}

void windows()
{
    // The installers' own snippets, for an installed bridge and the default data folder.
    const QString socket = "/home/kessa/.local/share/Pallisor Bridge/hook.sock";
    const QString claudeSnippet =
        HookInstaller("/home/kessa/.claude/settings.json", "/usr/bin/pallisor-bridge", socket,
                      AgentRef::Vendor::claudeCode)
            .snippet();
    const QString codexSnippet = HookInstaller("/home/kessa/.codex/hooks.json", "/usr/bin/pallisor-bridge",
                                               socket, AgentRef::Vendor::codex)
                                     .snippet();
    // An empty input that hooksShown copies on each call, so nothing set for one vendor leaks into
    // the other's.
    HooksModel::Input hooks;
    // Snippet, status and settings path follow the vendor, but the error and the trust flag are
    // taken from the state as they are. A state with hooksError set thus hands that error to both
    // inputs.
    const auto hooksShown = [&](const UiState& state, AgentRef::Vendor target) {
        HooksModel::Input input = hooks;
        input.target = target;
        input.snippet = target == AgentRef::Vendor::codex ? codexSnippet : claudeSnippet;
        input.status = target == AgentRef::Vendor::codex ? state.codexHooksStatus : state.hooksStatus;
        input.error = state.hooksError;
        input.awaitingTrust = state.codexAwaitingTrust;
        input.settingsPath = target == AgentRef::Vendor::codex ? "/home/kessa/.codex/hooks.json"
                                                               : "/home/kessa/.claude/settings.json";
        return input;
    };
    // Stands at the same moment as the fixtures, so an invite expiring at now plus 299 seconds has
    // 4:59 left however long the run takes. Declared before the manager, it is also destroyed
    // after it.
    const ManualClock clock(now);
    WindowManager manager(clock);
    // Goes through the manager for each picture: hand over the state, open the window, save it,
    // close it. The state has to come first so that the window opens on it, and window(id) is
    // dereferenced, so id must name a window the manager knows.
    const auto shot = [&](const QString& id, const UiState& shown, const QString& name) {
        manager.show(shown, {hooksShown(shown, AgentRef::Vendor::claudeCode),
                             hooksShown(shown, AgentRef::Vendor::codex)});
        manager.open(id, false);
        save(*manager.window(id), id + QStringLiteral("-") + name);
        manager.window(id)->close();
        QCoreApplication::processEvents();
        // processEvents() alone doesn't carry out deleteLater() when no event loop is running, so
        // deferred deletions are sent by hand. Without this, a closed window awaiting deletion
        // could linger into the next shot.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    shot("setup", firstRun(), "intro");
    // From here one state moves through the setup, each shot adding to what the last one left. The
    // order of the assignments matters: moving a shot changes which conditions are already met in
    // it.
    UiState setup = firstRun();
    setup.setupFinished = true;
    shot("setup", setup, "step-1");
    setup.accessibilityGranted = true;
    shot("setup", setup, "step-2");
    setup.hooksStatus = HookStatus::installed();
    shot("setup", setup, "step-3");
    setup.codexHooksStatus = HookStatus::installed();
    setup.chatChoices = {{"chat.dot", "ChatGPT"}, {"chat.claude", "Work Claude for the Tesso team"}};
    shot("setup", setup, "step-4-long-chat-name");
    setup.accessibilityGranted = true;
    setup.hooksStatus = HookStatus::installed();
    setup.codexHooksStatus = HookStatus::installed();
    setup.chatChoices = {{"chat.dot", "ChatGPT"}, {"chat.claude", "Work Claude"}};
    setup.invite = invite(now.addSecs(299).toMSecsSinceEpoch());
    shot("setup", setup, "step-5-code");
    // The expired code is shown by having no invite at all, not by moving the clock past its
    // expiry time.
    setup.invite.reset();
    shot("setup", setup, "step-5-expired");
    // A connected phone is added before the test results, which the next two shots vary.
    setup.sessions = {{"p1", "Kessa's iPhone"}};
    setup.setupTest = {SetupTestState::Kind::noAnswer, {}};
    shot("setup", setup, "step-6-no-answer");
    setup.setupTest = {SetupTestState::Kind::approved, {}};
    shot("setup", setup, "all-done");

    UiState pairing = listening();
    pairing.invite = invite(now.addSecs(299).toMSecsSinceEpoch());
    shot("pair", pairing, "code");
    pairing.invite.reset();
    shot("pair", pairing, "expired");
    // Still without an invite, but now the server is only starting; it stays so for the paired
    // shots below.
    pairing.serverState = BridgeServer::State::starting();
    shot("pair", pairing, "waiting");
    pairing.lastPairedPhoneName = "Kessa's iPhone";
    pairing.accessibilityGranted = false;
    shot("pair", pairing, "paired-allow-keys");
    pairing.accessibilityGranted = true;
    shot("pair", pairing, "paired");

    UiState hooked = listening();
    hooked.hooksStatus = HookStatus::notInstalled();
    shot("hooks", hooked, "not-installed");
    hooked.hooksStatus = HookStatus::outdated();
    hooked.hooksError = "Couldn't write /home/kessa/.claude/settings.json: permission denied.";
    shot("hooks", hooked, "outdated-error");
    // Starting afresh drops the write error set above, which hooksShown would otherwise pass to
    // the Codex window too.
    hooked = listening();
    hooked.codexAwaitingTrust = true;
    shot("codex-hooks", hooked, "installed-awaiting-trust");
    hooked.codexAwaitingTrust = false;
    hooked.codexHooksStatus = HookStatus::notInstalled();
    shot("codex-hooks", hooked, "not-installed");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // It replaces a value already in the environment, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UiText::EnglishPlurals::install();
    UiPalette::applyDarkScheme(application);
    QTemporaryDir settings; // the setup window's skips go here, not into the user's settings
    // Set before the first window is made. The folder is removed when main returns, so nothing
    // skipped in one run is remembered in the next.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    // Makes missing parent folders too, and is content if the folder exists; saving an image
    // doesn't create folders.
    QDir().mkpath(folder);
    panels();
    windows();
    // The tray glyph on a light and on a dark tray, idle and with a phone connected.
    QImage trays(4 * 40, 40, QImage::Format_ARGB32_Premultiplied);
    // The image starts with undefined pixels, but the four 40-pixel tiles filled below cover its
    // whole 160 by 40.
    QPainter painter(&trays);
    for (int i = 0; i < 4; ++i) {
        painter.fillRect(QRect(i * 40, 0, 40, 40), i < 2 ? QColor(230, 230, 230) : QColor(40, 40, 40));
        // A 24-pixel glyph with 8 pixels on each side fills a 40-pixel tile. Tiles 0 and 1 are
        // light, 2 and 3 dark; the odd ones show the connected glyph. For i = 3 it is drawn at x =
        // 128, on dark, connected.
        painter.drawImage(QPoint(i * 40 + 8, 8), Painting::trayIconImage(24, i % 2 == 1));
    }
    // Ends the painting before the image is saved.
    painter.end();
    trays.save(QDir(folder).filePath(QStringLiteral("tray-light-and-dark.png")));
    return 0;
}
