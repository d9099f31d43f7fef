#include "actions/KeyCodes.h"
#include "agents/hub/ChatAgent.h"
#include "agents/hub/DesktopDelivery.h"
#include "platform/MacKeys.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/sim/SimAccessibility.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Failure = DesktopDelivery::Failure;

struct FakeClipboard : DeliveryClipboard {
    Snapshot held{{"text/plain", "the user's"}};
    void take(Taken done) override { done(held); }
    void putText(const QString& text) override { held = {{"text/plain", text.toUtf8()}}; }
    void restore(const Snapshot& snapshot) override { held = snapshot; }
};

// An application entry whose program is the probe X client with the entry's id as its window class; the
// probe's output and the arguments the entry was started with go to files beside it, and its commands come
// from a pipe that stays open (the probe ends when its commands do).
QByteArray probeEntry(const QString& folder, const QString& id, const QByteArray& name,
                      const QByteArray& extra)
{
    const QString script = folder + QStringLiteral("/") + id + QStringLiteral(".sh");
    const QByteArray log = (folder + QStringLiteral("/") + id).toUtf8();
    const QByteArray probe = TestDesktop::helperPath(QStringLiteral("x11-probe")).toUtf8();
    const bool written = TestFiles::put(script, "#!/bin/sh\necho \"$@\" > '" + log + ".args'\nmkfifo '" +
                                                    log + ".in'\nexec '" + probe + "' window --class '" +
                                                    id.toUtf8() + "' --instance probe --title \"$1\" > '" +
                                                    log + ".keys' 2>&1 <> '" + log + ".in'\n");
    if (!written || !QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + script.toUtf8() + " %u\n" + extra;
}

} // namespace

// Typing into chats on a real X11 desktop with a Dvorak layout: a web chat in the browser that
// mimeapps.list names the default for https, and a chat application known only by its name. Both are the
// probe X client, which logs the keys it got, so the paste and the new-chat key must be found on the layout.
class TestChatDeliveryOnX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    QTemporaryDir m_xdg;
    std::unique_ptr<LinuxDesktop> m_real;
    std::unique_ptr<LayoutMap> m_layout;
    SimAccessibility m_accessibility; // trusted, and no field holds a draft
    FakeClipboard m_clipboard;
    std::unique_ptr<DesktopDelivery> m_delivery;

    QString file(const QString& name) const { return m_xdg.filePath(name); }

    std::optional<Failure> deliver(const std::function<void(DesktopDelivery::Done)>& start)
    {
        std::optional<std::optional<Failure>> result;
        start([&](std::optional<Failure> failure) { result = failure; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
            return Failure::other;
        return *result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = std::make_unique<TestDesktop>(TestDesktop::windowManager | TestDesktop::sessionBus);
        if (m_desktop->missingProgram())
            QSKIP(qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->ok(), qPrintable(m_desktop->failure()));
        m_desktop->applyToThisProcess();
        QCOMPARE(m_desktop->run(QStringLiteral("setxkbmap"),
                                {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"),
                                 QStringLiteral("dvorak")}),
                 0);

        const QString apps = file(QStringLiteral("data/applications"));
        QVERIFY(TestFiles::put(apps + QStringLiteral("/org.example.Browser.desktop"),
                               probeEntry(m_xdg.path(), QStringLiteral("org.example.Browser"), "Browser",
                                          "MimeType=x-scheme-handler/https;\n")));
        QVERIFY(TestFiles::put(
            apps + QStringLiteral("/org.example.ChatWrapper.desktop"),
            probeEntry(m_xdg.path(), QStringLiteral("org.example.ChatWrapper"), "ChatGPT", "")));
        QVERIFY(
            TestFiles::put(file(QStringLiteral("config/mimeapps.list")),
                           "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n"));
        // Before anything reads them: GIO keeps the folders it saw first.
        qputenv("XDG_DATA_HOME", file(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", file(QStringLiteral("none")).toUtf8());
        qputenv("XDG_CONFIG_HOME", file(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", file(QStringLiteral("none")).toUtf8());

        m_real = std::make_unique<LinuxDesktop>();
        m_layout = std::make_unique<LayoutMap>(m_real->layout());
        QVERIFY(m_real->keys().canPost());
        DesktopDelivery::Timing timing;
        timing.checks = 200; // the probe may start slowly on a loaded machine
        timing.settleScale = 0.1;
        m_delivery =
            std::make_unique<DesktopDelivery>(DesktopDelivery::Parts{m_real->workspace(), m_real->keys(),
                                                                     m_accessibility, m_clipboard, *m_layout},
                                              timing);
    }

    void aWebChatIsTypedIntoTheDefaultBrowser()
    {
        const QUrl thread("https://chat.example/app/t1");
        QCOMPARE(m_real->workspace().defaultApplication(thread),
                 std::optional(QStringLiteral("org.example.Browser")));
        const auto failure = deliver([&](auto done) { m_delivery->deliverToWeb("hello", thread, done); });
        QCOMPARE(failure, std::nullopt);
        QCOMPARE(TestFiles::contents(file(QStringLiteral("org.example.Browser.args"))).trimmed(),
                 thread.toString().toUtf8());
        const auto keys =
            ProbeWindow::keysInLog(TestFiles::contents(file(QStringLiteral("org.example.Browser.keys"))));
        QCOMPARE(ProbeWindow::pressedChords(keys), (QStringList{"Control+v", "Return"}));
        QCOMPARE(m_clipboard.held, (DeliveryClipboard::Snapshot{{"text/plain", "the user's"}}));
    }

    void anAddressNothingOpensIsNotInstalled()
    {
        const auto failure = deliver(
            [&](auto done) { m_delivery->deliverToWeb("hello", QUrl("gopher://chat.example/"), done); });
        QCOMPARE(failure, std::optional(Failure::notInstalled));
    }

    // The wrapper's entry has none of the app's ids, only its name; the window that must come to the front
    // is that entry's.
    void aChatAppFoundByItsNameGetsTheNewChatKeyAndThePaste()
    {
        const ChatAgent dot = *ChatAgent::catalogueEntry(QStringLiteral("chat.dot"));
        const auto installed = dot.installedApplication(m_real->workspace());
        QCOMPARE(installed, std::optional(QStringLiteral("org.example.ChatWrapper")));
        QCOMPARE(ChatAgent::catalogueEntry(QStringLiteral("chat.claude"))
                     ->installedApplication(m_real->workspace()),
                 std::nullopt);
        const auto failure = deliver([&](auto done) {
            m_delivery->deliverToApp("hello", *installed,
                                     DesktopDelivery::NewChatKey{"n", MacKeys::commandFlag}, done);
        });
        QCOMPARE(failure, std::nullopt);
        const auto keys =
            ProbeWindow::keysInLog(TestFiles::contents(file(QStringLiteral("org.example.ChatWrapper.keys"))));
        QCOMPARE(ProbeWindow::pressedChords(keys), (QStringList{"Control+n", "Control+v", "Return"}));
    }

    // The probes the entries started end with the X server, which the test desktop stops by its pid.
};

QTEST_GUILESS_MAIN(TestChatDeliveryOnX11)
#include "tst_chatdeliveryonx11.moc"
