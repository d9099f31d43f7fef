// Every text of the panel and the windows shows whole, or ends in "…" with the whole text as its tooltip:
// in each step of setup, in the hooks windows with the installers' real snippets, and with a start-up error
// too long for the panel's header. Offscreen, with the states a person meets.
#include "UiFixtures.h"

#include "ui/WindowManager.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/PanelWidget.h"
#include "ui/widgets/Symbols.h"
#include "ui/widgets/UiPalette.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace UiFixtures;
using HookStatus = HookInstaller::Status;

namespace {

// Why a label of the widget shows less than its text without a sign; empty when none does.
QString cutLabel(QWidget* root)
{
    // Returns the first label at fault, with its text, so that a failing row names the label.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // isVisibleTo() asks about the label within root, so a page hidden inside the window is
        // left out. A label with a picture has no text to cut.
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        // A wrapped label is judged by height: heightForWidth() tells what its text needs at the
        // present width. The width check below would wrongly fail it, since its text on a single
        // line is often wider than the label.
        if (label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width()))
                return QStringLiteral("wrapped text cut short: ") + label->text();
            continue;
        }
        // contentsRect() leaves out frame and margins, which is the room the text really has. For
        // an ElidedLabel text() is the shortened text, so it passes here and goes on to the check
        // of its sign and tooltip.
        if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            return QStringLiteral("one line wider than its label: ") + label->text();
        if (auto* elided = qobject_cast<ElidedLabel*>(label); elided && elided->isElided()) {
            if (!label->text().endsWith(QStringLiteral("…")) || label->toolTip() != elided->fullText())
                return QStringLiteral("shortened without a sign or a tooltip: ") + elided->fullText();
        }
    }
    return {};
}

// A bridge that is listening while the key permission and both hooks are still open, so setup
// stands at step 1. The rows of windowsShowTheirTexts_data() finish one step after another from
// here.
UiState firstSteps()
{
    UiState state = listening();
    state.accessibilityGranted = false;
    state.hooksStatus = HookStatus::notInstalled();
    state.codexHooksStatus = HookStatus::notInstalled();
    state.setupFinished = true; // straight to the steps
    state.chatCatalogue = {{"chat.dot", "ChatGPT", "ChatGPT", false, true},
                           {"chat.claude", "Claude", "Claude", false, true},
                           {"chat.gemini", "Gemini", "gemini.google.com", true, true},
                           {"chat.verra", "Verra", "verra.chat", true, true}};
    return state;
}

} // namespace

// The temporary directory is a member so that it lasts as long as the tests do and is removed with
// the object.
class TextFitTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_settings;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first window is built, so that the tests neither read nor write the
        // settings of whoever runs them.
        qputenv("XDG_CONFIG_HOME", m_settings.path().toUtf8()); // the setup window's skips go here
        UiText::EnglishPlurals::install();
        UiPalette::applyDarkScheme(*qApp);
    }

    void elidedLabel_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        // 600 pixels hold the whole sentence and 60 don't; the two rows share one body, which
        // expects a tooltip only in the second.
        QTest::newRow("room for all") << 600 << false;
        QTest::newRow("too narrow") << 60 << true;
    }
    void elidedLabel()
    {
        QFETCH(int, width);
        QFETCH(bool, elided);
        const QString text = QStringLiteral("Not running: the keychain can't be opened");
        ElidedLabel label(text);
        // Shown before it is resized: a hidden widget gets its resize event only when it is shown,
        // and the text would not be fitted yet.
        label.show();
        label.resize(width, label.sizeHint().height());
        QCOMPARE(label.isElided(), elided);
        QCOMPARE(label.fullText(), text);
        QCOMPARE(label.text().endsWith(QStringLiteral("…")), elided);
        // The tooltip and the accessible name carry the whole text only while it is shortened;
        // otherwise they would just say the visible text again.
        QCOMPARE(label.toolTip(), elided ? text : QString());
        QCOMPARE(label.accessibleName(), elided ? text : QString());
        // A layout doesn't shrink a label below its minimum hint, so the hint has to be smaller
        // than the narrow width or the label would push its window wider instead of eliding.
        QVERIFY(label.minimumSizeHint().width() < 60);
        // Wide again, the whole text is back.
        label.resize(600, label.height());
        QCOMPARE(label.text(), text);
        QCOMPARE(label.toolTip(), QString());
        // A new text (a countdown's next tick) is what shows, then and after any later resize.
        label.setFullText(QStringLiteral("Code expired"));
        label.resize(width, label.height());
        QCOMPARE(label.fullText(), QStringLiteral("Code expired"));
        // Takes off the "…" if there is one and checks that the rest begins the new text: a label
        // reading "Code…" leaves "Code". A remnant of the old sentence would fail.
        QVERIFY(QStringLiteral("Code expired").startsWith(label.text().chopped(label.isElided() ? 1 : 0)));
    }

    void windowsShowTheirTexts_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<UiState>("state");
        // One state is changed from row to row, and each row stores a copy of it as it is at that
        // point. What an earlier row finished therefore stays finished in the later ones.
        UiState state = firstSteps();
        QTest::newRow("setup step 1") << "setup" << state;
        state.accessibilityGranted = true;
        QTest::newRow("setup step 2") << "setup" << state;
        state.hooksStatus = HookStatus::installed();
        QTest::newRow("setup step 3") << "setup" << state;
        // Codex and the chats are finished together, so the current step moves from 3 straight to
        // 5. The chosen name is far longer than the catalogue's "Claude" and tries the width of
        // its chat key.
        state.codexHooksStatus = HookStatus::installed();
        state.chatChoices = {{"chat.dot", "ChatGPT"},
                             {"chat.claude", "Work Claude for the whole Tesso team"}};
        QTest::newRow("setup step 5, a long chat name") << "setup" << state;
        state.sessions = {{"p1", "Kessa's iPhone"}};
        QTest::newRow("setup step 6") << "setup" << state;
        // Starts over from a listening bridge, so nothing of the setup rows reaches the hooks
        // windows.
        state = listening();
        state.hooksStatus = HookStatus::outdated();
        state.hooksError = "Couldn't write /home/kessa/.claude/settings.json: the disk is full.";
        QTest::newRow("claude code hooks") << "hooks" << state;
        state.codexHooksStatus = HookStatus::notInstalled();
        QTest::newRow("codex hooks") << "codex-hooks" << state;
        state = listening();
        state.invite = invite(now.addSecs(299).toMSecsSinceEpoch());
        QTest::newRow("pairing") << "pair" << state;
    }
    void windowsShowTheirTexts()
    {
        QFETCH(QString, window);
        QFETCH(UiState, state);
        const auto hooks = [&](AgentRef::Vendor target) {
            const bool codex = target == AgentRef::Vendor::codex;
            const QString settings =
                codex ? "/home/kessa/.codex/hooks.json" : "/home/kessa/.claude/settings.json";
            HooksModel::Input input;
            input.target = target;
            input.status = codex ? state.codexHooksStatus : state.hooksStatus;
            // The error goes into both inputs, and the "codex hooks" row leaves it set, so both
            // windows are measured with it.
            input.error = state.hooksError;
            input.settingsPath = settings;
            // The snippet comes from the installer itself, with long paths and a space in the
            // socket's path, so it is as wide as a real one.
            input.snippet = HookInstaller(settings, "/usr/bin/pallisor-bridge",
                                          "/home/kessa/.local/share/Pallisor Bridge/hook.sock", target)
                                .snippet();
            return input;
        };
        // Declared before the manager, so it is destroyed after it. It stands still at now, which
        // keeps the countdown at the same text throughout a run.
        const ManualClock clock(now);
        WindowManager manager(clock);
        // The manager gets the state and both hooks inputs before open(), so the window has its
        // contents when it is built.
        manager.show(state, {hooks(AgentRef::Vendor::claudeCode), hooks(AgentRef::Vendor::codex)});
        QVERIFY(manager.open(window, false));
        QWidget* shown = manager.window(window);
        // Layouts and resizes wait in the event queue; measured before they ran, the labels would
        // still have their old sizes.
        QCoreApplication::processEvents();
        const QString cut = cutLabel(shown);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));

        // The snippet wraps: no line of it needs a horizontal scroll bar.
        if (auto* snippet = shown->findChild<QPlainTextEdit*>()) {
            QVERIFY(!snippet->horizontalScrollBar()->isVisible());
            // A hidden bar isn't enough, as a scroll bar can be switched off while lines still run
            // past the edge. A maximum of 0 means there is nothing to scroll to.
            QCOMPARE(snippet->horizontalScrollBar()->maximum(), 0);
            // Soft wrapping adds no line breaks to toPlainText(), so the arguments are found in
            // one piece wherever the line wraps on screen.
            QVERIFY(snippet->toPlainText().contains("--pallisor-hook --socket"));
        }
        // The backup's name is never split at its hyphen.
        for (QLabel* label : shown->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(".before-pallisor"), qPrintable(label->text()));
        shown->close();
    }

    // From the icon theme or painted, a symbol is a shape in the caller's colour, so it reads on the dark
    // windows whatever the theme's own colours.
    void symbolsDrawInTheCallersColour_data()
    {
        QTest::addColumn<int>("symbol");
        for (Symbols::Symbol symbol :
             {Symbols::Symbol::keyboard, Symbols::Symbol::agents, Symbols::Symbol::lock,
              Symbols::Symbol::tray, Symbols::Symbol::checkCircle, Symbols::Symbol::warning,
              Symbols::Symbol::phone})
            QTest::addRow("%s", qPrintable(Symbols::themeNames(symbol).constLast())) << int(symbol);
    }
    void symbolsDrawInTheCallersColour()
    {
        QFETCH(int, symbol);
        const QColor green = UiPalette::green();
        // ARGB32 holds colours that aren't multiplied by alpha, so a half-covered edge pixel can
        // still be compared with the plain green.
        const QImage image = Symbols::pixmap(Symbols::Symbol(symbol), 32, green)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Faint edge pixels are skipped, because their colour is rounded more coarsely the
                // lower their alpha is. The tolerance of 2 takes up the rounding of the rest.
                if (pixel.alpha() < 200)
                    continue;
                ++inked;
                QVERIFY(std::abs(pixel.red() - green.red()) <= 2 &&
                        std::abs(pixel.green() - green.green()) <= 2 &&
                        std::abs(pixel.blue() - green.blue()) <= 2);
            }
        }
        // An empty picture would pass the loop without a single comparison, so some pixels must
        // have been counted.
        QVERIFY(inked > 20);
    }

    void panelHeaderElidesALongError()
    {
        UiState state = listening();
        state.startupError = "The keychain can't be opened: the Secret Service answered that the collection "
                             "\"login\" is locked and no prompt could be shown.";
        // The error shows in the header of a bridge that isn't running, so the server state has to
        // go with it.
        state.serverState = BridgeServer::State::stopped();
        PanelWidget panel;
        panel.setModel(PanelModel::build(state, now));
        panel.show();
        QCoreApplication::processEvents();
        const QString cut = cutLabel(&panel);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        bool found = false;
        // The header is in capitals, hence the prefix searched for. The last words, which the
        // label has no room for, must still be in the tooltip.
        for (auto* label : panel.findChildren<ElidedLabel*>()) {
            if (label->fullText().startsWith("NOT RUNNING: THE KEYCHAIN")) {
                found = true;
                QVERIFY(label->isElided());
                QVERIFY(label->toolTip().endsWith("COULD BE SHOWN."));
            }
        }
        // Without this the test would pass if the header no longer used an ElidedLabel for the
        // error.
        QVERIFY(found);
    }
};

QTEST_MAIN(TextFitTest)
#include "tst_textfit.moc"
