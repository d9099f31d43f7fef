/*
 * Runs DesktopDelivery against a simulated desktop and checks which keys it sends, when it gives
 * up and what the clipboard holds afterwards. DeliveryFixture wires the simulated parts together
 * and starts with another application in front, so a delivery has to get the chat application
 * forward before it can type. Results come back through a callback, sometimes before the call
 * returns and otherwise while the event loop is pumped. Tests then compare the recorded key
 * presses, the texts put on the clipboard and its final content.
 */
#include "HubFixture.h"
#include "actions/KeyCodes.h"
#include "agents/hub/DesktopDelivery.h"
#include "platform/MacKeys.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeys.h"
#include "platform/sim/SimWorkspace.h"

#include <QTest>
#include <QTimer>

using namespace HubTest;
using namespace std::chrono_literals;

namespace {

// Tests tell the applications apart by process id when they change or check which one is in front,
// so these must differ from each other and from any id a test adds.
constexpr qint32 chatPid = 4100;
constexpr qint32 otherPid = 4200;
const QString chatID = QStringLiteral("com.openai.chat");

// Stands in for the system clipboard and answers take at once. It starts with two formats because
// putText leaves only plain text, so a delivery that put back just the text would fail the
// comparison with the earlier content.
struct FakeClipboard : DeliveryClipboard {
    Snapshot held{{"text/plain", "the user's"}, {"text/html", "<b>the user's</b>"}};
    QList<QString> texts;    // what deliveries put there
    bool unreadable = false; // its snapshot never comes in time
    void take(Taken done) override { done(unreadable ? std::nullopt : std::optional(held)); }
    void putText(const QString& text) override
    {
        texts.append(text);
        held = {{"text/plain", text.toUtf8()}};
    }
    void restore(const Snapshot& snapshot) override { held = snapshot; }
};

// The simulated desktop with a chat application installed (and another one), and delivery timings a
// hundred times shorter than the real ones.
struct DeliveryFixture {
    SimWorkspace workspace;
    SimKeyPoster keys;
    SimAccessibility accessibility;
    FakeClipboard clipboard;
    SimKeyboardLayout layout;
    LayoutMap layoutMap{layout};
    // Kept by the fixture as well as handed to the chat application as its focused element, so a
    // test can place a draft in the box after construction.
    std::shared_ptr<SimAxNode> field = std::make_shared<SimAxNode>();
    // Comes after the parts it is given, so that they are built before it and destroyed after it.
    DesktopDelivery delivery{DesktopDelivery::Parts{workspace, keys, accessibility, clipboard, layoutMap},
                             DesktopDelivery::Timing{2ms, 30, 7ms, 3ms, 6ms, 0.01}};

    DeliveryFixture()
    {
        workspace.addApp({Workspace::RunningApp{chatID, "ChatGPT", chatPid}, std::nullopt,
                          QString("/usr/share/applications/com.openai.chat.desktop"), std::nullopt});
        workspace.addApp({Workspace::RunningApp{QString("org.other"), "Other", otherPid}, std::nullopt,
                          QString("/usr/share/applications/org.other.desktop"), std::nullopt});
        accessibility.addApplication(chatPid)->attributes.insert(AxAttribute::focusedUIElement,
                                                                 AxElement(field));
        workspace.bringToFront(otherPid);
    }

    // Runs a delivery to the chat app; the app comes to the front when it is opened, unless told not to.
    std::optional<std::optional<DesktopDelivery::Failure>>
    deliver(const QString& text, bool comesForward = true, bool newChat = false)
    {
        // Two levels: the outer optional is empty until the callback has run, and the inner one is
        // empty when the delivery succeeded. Callers check the outer one first.
        std::optional<std::optional<DesktopDelivery::Failure>> result;
        // The delivery opens the app once it has heard that it may type (an answer off the main loop).
        QTimer opened;
        if (comesForward) {
            QObject::connect(&opened, &QTimer::timeout, &workspace, [this, &opened] {
                if (workspace.openedApplications.isEmpty())
                    return;
                workspace.bringToFront(chatPid);
                // One switch is enough. Were the timer to keep running, it would pull the chat
                // application forward again every millisecond and undo a test's later switch away
                // from it.
                opened.stop();
            });
            opened.start(1);
        }
        delivery.deliverToApp(text, chatID,
                              newChat ? std::optional(DesktopDelivery::NewChatKey{"n", MacKeys::commandFlag})
                                      : std::nullopt,
                              [&](std::optional<DesktopDelivery::Failure> failure) { result = failure; });
        pumpUntil([&] { return result.has_value(); });
        return result;
    }

    // The two presses of a complete delivery, in order: the paste with the command modifier, then
    // Return with none.
    QList<SimKeyPoster::Press> paste() const { return {{0x09, MacKeys::commandFlag}, {0x24, 0}}; }
};

} // namespace

// Typing into a desktop application: the order of what is sent, what stops it, and that the user's
// clipboard comes back whatever happens.
class TestDelivery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pastesAndSendsThenPutsTheClipboardBack()
    {
        DeliveryFixture f;
        const auto before = f.clipboard.held;
        const auto result = f.deliver("hello there", true, true);
        QVERIFY(result);
        // Success is written as -1 so that one int can stand for either outcome, here and in the
        // table of the next test.
        QCOMPARE(result->has_value() ? int(**result) : -1, -1);
        // The new-chat shortcut has to come before the paste, or the text would go into the chat
        // that was already open.
        QCOMPARE(f.keys.presses, (QList<SimKeyPoster::Press>{{0x2D, MacKeys::commandFlag}} + f.paste()));
        QCOMPARE(f.clipboard.texts, QList<QString>{"hello there"});
        QCOMPARE(f.clipboard.held, before);
    }

    // Supplies the rows for whatStopsIt, which runs once for each with a fresh fixture. The setup
    // word selects what is changed, failure is the expected reason or -1 for success, and keysSent
    // is 2 for a full delivery, 1 when the paste went out but Return was held back, and 0 when
    // nothing was typed.
    void whatStopsIt_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("keysSent");
        using F = DesktopDelivery::Failure;
        QTest::newRow("no accessibility (keys work)") << "untrusted" << int(F::noAccessibility) << 0;
        QTest::newRow("no keys at all") << "no display" << int(F::noKeys) << 0;
        QTest::newRow("never comes to the front") << "stays behind" << int(F::notFrontmost) << 0;
        QTest::newRow("a draft in the box") << "draft" << int(F::draftInBox) << 0;
        QTest::newRow("only blanks in the box") << "blank draft" << -1 << 2;
        QTest::newRow("not installed") << "not installed" << int(F::notInstalled) << 0;
        QTest::newRow("the paste cannot be sent") << "no keys" << int(F::other) << 0;
        QTest::newRow("the clipboard cannot be read in time") << "unreadable" << int(F::other) << 0;
        QTest::newRow("the user switches away before Return") << "switch" << int(F::notFrontmost) << 1;
    }
    void whatStopsIt()
    {
        QFETCH(QString, setup);
        QFETCH(int, failure);
        QFETCH(int, keysSent);
        DeliveryFixture f;
        const auto before = f.clipboard.held;
        if (setup == "untrusted")
            f.accessibility.trusted = false;
        if (setup == "no display")
            f.keys.available = false;
        if (setup == "draft")
            f.field->attributes.insert(AxAttribute::value, QString("half a sentence"));
        if (setup == "blank draft")
            f.field->attributes.insert(AxAttribute::value, QString(" \n\t"));
        if (setup == "no keys")
            f.keys.failEvents = true;
        if (setup == "unreadable")
            f.clipboard.unreadable = true;
        QTimer watch;
        if (setup == "switch") {
            // Once the paste is sent, another application takes the front.
            QObject::connect(&watch, &QTimer::timeout, [&] {
                // Exactly one press means the paste has gone and Return has not. The check on the
                // front application makes the switch happen once, since the other one is in front
                // afterwards.
                if (f.keys.presses.size() == 1 && f.workspace.frontmost()->pid == chatPid)
                    f.workspace.bringToFront(otherPid);
            });
            // An interval of 0 fires on each pass of the event loop, which lets the check land in
            // the short gap between the two presses.
            watch.start(0);
        }
        std::optional<std::optional<DesktopDelivery::Failure>> result;
        if (setup == "not installed") {
            f.delivery.deliverToApp("x", "com.nowhere", std::nullopt,
                                    [&](std::optional<DesktopDelivery::Failure> r) { result = r; });
        } else {
            result = f.deliver("x", setup != "stays behind");
        }
        // For the application that is not installed, nothing has pumped the loop, so that failure
        // must arrive before deliverToApp returns.
        QVERIFY(result);
        QCOMPARE(result->has_value() ? int(**result) : -1, failure);
        QCOMPARE(f.keys.presses.size(), keysSent);
        // Holds for every row, including those that fail after the text was already on the
        // clipboard, such as the switch before Return.
        QCOMPARE(f.clipboard.held, before);
        if (setup == "stays behind")
            QCOMPARE(f.workspace.openedApplications.size(), 1);
        // Missing permission has to be noticed before the application is opened, so the user's
        // screen is left as it was.
        if (setup == "untrusted")
            QVERIFY(f.workspace.openedApplications.isEmpty());
    }

    void oneDeliveryAtATime()
    {
        DeliveryFixture f;
        std::optional<std::optional<DesktopDelivery::Failure>> first, second;
        // The chat application is already in front, so neither delivery needs the timer that
        // deliver uses to bring it forward.
        f.workspace.bringToFront(chatPid);
        f.delivery.deliverToApp("one", chatID, std::nullopt, [&](auto r) { first = r; });
        f.delivery.deliverToApp("two", chatID, std::nullopt, [&](auto r) { second = r; });
        QVERIFY(pumpUntil([&] { return second.has_value(); }));
        QCOMPARE(f.clipboard.texts, (QList<QString>{"one", "two"}));
        QCOMPARE(f.keys.presses, f.paste() + f.paste());
        // Shows that the second delivery took its snapshot after the first had restored the
        // clipboard. Taken any earlier, it could have saved "one" and put that back as the user's
        // content.
        QCOMPARE(f.clipboard.held.first().second, QByteArray("the user's"));
    }

    // Deliveries cannot pile up behind one that waits for its application: past the bound a new one fails
    // at once and types nothing, and the ones let in still run in their turn.
    void theWaitingDeliveriesAreBounded()
    {
        DeliveryFixture f;
        QList<std::optional<DesktopDelivery::Failure>> results;
        // With a bound of 4, for example, 5 deliveries are let in, one running and 4 waiting; the
        // loop below makes 7 calls and the last 2 are refused.
        const std::size_t admitted = DesktopDelivery::maxWaitingDeliveries + 1; // the running one too
        for (std::size_t i = 0; i < admitted + 2; ++i)
            f.delivery.deliverToApp(QString::number(i), chatID, std::nullopt,
                                    [&](std::optional<DesktopDelivery::Failure> r) { results.append(r); });
        QCOMPARE(results.size(), 2); // the two past the bound, at once
        QCOMPARE(results[0], std::optional(DesktopDelivery::Failure::other));
        QCOMPARE(results[1], std::optional(DesktopDelivery::Failure::other));
        f.workspace.bringToFront(chatPid);
        QVERIFY(pumpUntil([&] { return results.size() == qsizetype(admitted + 2); }));
        // The refused deliveries also called back, so results counts them, but their text never
        // reached the clipboard.
        QCOMPARE(f.clipboard.texts.size(), qsizetype(admitted));
    }

    void theClaudeAppIsReachedOnlyByAWellFormedSession()
    {
        DeliveryFixture f;
        f.workspace.addApp({Workspace::RunningApp{QString("com.anthropic.claudefordesktop"), "Claude", 4300},
                            std::nullopt, QString("/usr/share/applications/claude.desktop"), std::nullopt});
        std::optional<std::optional<DesktopDelivery::Failure>> result;
        // The & and = in this session would add a second parameter to the link that is opened. It
        // has to be refused within the call, as the result is read without pumping, and no link
        // may be opened.
        f.delivery.deliverToClaudeApp("go on", "local_x&evil=1", [&](auto r) { result = r; });
        QCOMPARE(result, std::optional(std::optional(DesktopDelivery::Failure::other)));
        QVERIFY(f.workspace.openedURLs.isEmpty());
        // Cleared so that the pump below waits for the second delivery and does not stop at the
        // first one's answer.
        result.reset();
        f.workspace.bringToFront(4300);
        f.delivery.deliverToClaudeApp("go on", "local_abc", [&](auto r) { result = r; });
        QVERIFY(pumpUntil([&] { return result.has_value(); }));
        QCOMPARE(*result, std::optional<DesktopDelivery::Failure>());
        QCOMPARE(f.workspace.openedURLs, QList<QUrl>{QUrl("claude://code/continue?session=local_abc")});
    }
};

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_delivery.moc"
