#pragma once

#include "RunningBridge.h"
#include "base/TextCodecs.h"
#include "protocol/PhoneMessage.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPhone.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <optional>

// What a test phone does with a desktop the bridge controls: press a key and read the answer, and follow the
// contexts the bridge sends.
namespace PhoneDeck {

// Presses the key of that action and waits for the bridge's answer; absent when none came.
inline std::optional<ActionResult> press(TestPhone& phone, const QString& actionID)
{
    const qsizetype seen = qsizetype(phone.frames().size());
    phone.sendMessage(PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), actionID}));
    if (!phone.waitForFrameType(QStringLiteral("action.result"), seen))
        return std::nullopt;
    for (qsizetype i = seen; i < qsizetype(phone.frames().size()); ++i)
        if (phone.frames().at(size_t(i)).type == QStringLiteral("action.result"))
            return *phone.messageAt(i)->as<ActionResult>();
    return std::nullopt;
}

// The bridge's answer to the press with that invocation id, once it has come; absent when none came in time.
inline std::optional<ActionResult> answerTo(TestPhone& phone, const QUuid& invocation,
                                            int timeoutMs = TestPhone::waitMillis)
{
    std::optional<ActionResult> answer;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& frame : phone.framesOfType(QStringLiteral("action.result")))
                if (frame.message)
                    if (const auto* result = frame.message->payload.as<ActionResult>();
                        result && result->invocationID == invocation)
                        answer = *result;
            return answer.has_value();
        },
        timeoutMs);
    return answer;
}

inline std::optional<MacContext> lastContext(TestPhone& phone)
{
    for (qsizetype i = qsizetype(phone.frames().size()) - 1; i >= 0; --i)
        if (phone.frames().at(size_t(i)).type == QStringLiteral("mac.context"))
            return *phone.messageAt(i)->as<MacContext>();
    return std::nullopt;
}

// Waits until the last context the phone got passes; false when none did in time.
inline bool waitForContext(TestPhone& phone, const std::function<bool(const MacContext&)>& wanted)
{
    return QTest::qWaitFor(
        [&] {
            const auto context = lastContext(phone);
            return context && wanted(*context);
        },
        TestPhone::waitMillis);
}

// Waits for a context the phone got that passes; how long that took, or -1 when none came.
inline qint64 millisUntilContext(TestPhone& phone, const std::function<bool(const MacContext&)>& wanted)
{
    QElapsedTimer clock;
    clock.start();
    return waitForContext(phone, wanted) ? clock.elapsed() : -1;
}

// The probe's desktop entry (app id org.example.Probe, named "Probe One") in a data folder of the test's own,
// which this process's desktop layer reads in place of the machine's.
class ProbeEntry {
public:
    ProbeEntry()
    {
        m_written =
            TestFiles::put(m_xdg.filePath(QStringLiteral("data/applications/org.example.Probe.desktop")),
                           "[Desktop Entry]\nType=Application\nName=Probe One\nExec=true\n");
        qputenv("XDG_DATA_HOME", m_xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", m_xdg.filePath(QStringLiteral("none")).toUtf8());
    }
    bool ok() const { return m_written; }

private:
    QTemporaryDir m_xdg;
    bool m_written = false;
};

// The bundle identifier of the application in front on that desktop; empty when none is.
inline QString frontmostID(Desktop& desktop)
{
    return desktop.workspace().frontmost().value_or(Workspace::RunningApp{}).bundleID.value_or(QString());
}

// Waits until the desktop names that application in front.
inline bool waitForFront(Desktop& desktop, const QString& bundleID)
{
    return QTest::qWaitFor([&] { return frontmostID(desktop) == bundleID; }, TestPhone::waitMillis);
}

// Whether a context names the probe in front, as its desktop entry does, with that title.
inline bool namesProbe(const MacContext& context, const QString& title)
{
    return context.frontmostBundleID == QStringLiteral("org.example.Probe") &&
           context.frontmostAppName == QStringLiteral("Probe One") && context.tabTitle == title;
}

// The profile of the probe windows (app id org.example.Probe): a chord, Alt, a punctuation key then a named
// one, and two letters that a German layout swaps.
inline const char* probeProfiles =
    "{\n"
    "  \"version\": 1,\n"
    "  \"profiles\": [{\n"
    "    \"id\": \"probe\", \"name\": \"Probe\", \"symbol\": \"app\", \"matchBundleIDs\": "
    "[\"org.example.Probe\"],\n"
    "    \"actions\": [\n"
    "      {\"id\": \"probe.chord\", \"title\": \"Chord\", \"symbol\": \"k\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"k\", \"modifiers\": [\"command\", "
    "\"shift\"]}]},\n"
    "      {\"id\": \"probe.alt\", \"title\": \"Alt\", \"symbol\": \"f\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"f\", \"modifiers\": [\"option\"]}]},\n"
    "      {\"id\": \"probe.sequence\", \"title\": \"Sequence\", \"symbol\": \"s\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"/\"}, {\"kind\": \"keystroke\", \"key\": "
    "\"return\"}]},\n"
    "      {\"id\": \"probe.zy\", \"title\": \"ZY\", \"symbol\": \"z\",\n"
    "       \"steps\": [{\"kind\": \"keystroke\", \"key\": \"z\"}, {\"kind\": \"keystroke\", \"key\": "
    "\"y\"}]}\n"
    "    ]\n"
    "  }],\n"
    "  \"system\": []\n"
    "}\n";

// A bridge on that desktop with the probe's profile, started, and a phone paired with it (null when either
// failed).
struct DeckOnDesktop {
    RunningBridge bridge;
    std::unique_ptr<TestPhone> phone;

    explicit DeckOnDesktop(Desktop& desktop)
    {
        bridge.desktop = &desktop;
        if (TestFiles::put(bridge.folder.filePath(QStringLiteral("profiles.json")), probeProfiles) &&
            bridge.start())
            phone = bridge.pairPhone("Deck");
    }
    // The context the phone got with the pairing.
    MacContext firstContext() const { return *phone->messageAt(2)->as<MacContext>(); }
};

// A bridge on that desktop, with the probe's profile and a paired phone, tells the phone the desktop can't be
// controlled and answers a key press with the desktop's own permission text. Empty when it does, else what
// went otherwise.
inline QString refusesKeys(Desktop& desktop)
{
    DeckOnDesktop deck(desktop);
    if (!deck.phone)
        return QStringLiteral("the bridge did not start, or the phone did not pair");
    if (deck.firstContext().accessibilityGranted)
        return QStringLiteral("the phone was told the desktop can be controlled");
    const auto result = press(*deck.phone, QStringLiteral("probe.chord"));
    if (!result || result->status != ActionResult::Status::needsPermission ||
        result->message != desktop.permissionMessage())
        return QStringLiteral("the press was answered otherwise: ") +
               (result ? result->message.value_or(QString()) : QStringLiteral("not at all"));
    return {};
}

// As above, on a desktop that says it can't be controlled, whose permission text names what it needs, and
// whose probe window in front then got no key.
inline QString refusesKeys(Desktop& desktop, const QString& needs, const ProbeWindow& probe)
{
    if (desktop.controlGranted())
        return QStringLiteral("the desktop says it can be controlled");
    if (const QString refusal = refusesKeys(desktop); !refusal.isEmpty())
        return refusal;
    if (!desktop.permissionMessage().contains(needs))
        return QStringLiteral("the permission text does not say: ") + needs;
    QTest::qWait(200);
    if (!probe.keys().isEmpty())
        return QStringLiteral("the probe window got keys");
    return {};
}

} // namespace PhoneDeck
