// make bench-keys: from a signed action.invoke leaving the test phone to the key event arriving at a probe
// window, against the bridge (in this process, on its Linux desktop): on Xvfb beside the same key sent by a
// minimal XTest client (this process, straight to the X server), so the bridge's share shows; then on a
// headless sway, where the bridge types through a virtual keyboard into a Wayland-native probe (a GTK window,
// whose own share is larger than the X11 probe's), beside the same key sent by a minimal client through a
// virtual keyboard of its own.
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TestSway.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int warmup = 20;
constexpr int rounds = 300;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures figures(QList<double> micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.isEmpty())
        return {};
    return {micros.at(micros.size() / 2),
            micros.at(std::min<qsizetype>(micros.size() - 1, micros.size() * 99 / 100))};
}

// Sends one key with send(), waits for the probe to see its press, and gives the time from just before
// sending to the probe's receipt, in microseconds.
std::optional<double> once(ProbeWindow& probe, const std::function<void()>& send)
{
    const qsizetype before = probe.keys().size();
    const qint64 start = monotonicNs();
    send();
    // The loop waits for the next event (QTest::qWaitFor would nap 10 ms between its looks).
    QDeadlineTimer deadline(5000);
    while (probe.keys().size() < before + 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (probe.keys().size() < before + 2)
        return std::nullopt;
    return double(probe.keys().at(before).monotonicNs - start) / 1000.0;
}

// Each round presses the key once with every sender in turn; after the warm-up, each press's figure is
// added to the sender's list. False with a word on standard error when a key never arrived.
bool pressRounds(ProbeWindow& probe, const QList<std::function<void()>>& senders, QList<QList<double>>* times)
{
    times->resize(senders.size());
    for (int i = 0; i < warmup + rounds; ++i) {
        for (qsizetype sender = 0; sender < senders.size(); ++sender) {
            const auto micros = once(probe, senders.at(sender));
            if (!micros) {
                std::fprintf(stderr, "bench-keys: a key never arrived\n");
                return false;
            }
            if (i >= warmup)
                (*times)[sender].append(*micros);
        }
        probe.clearKeys();
    }
    return true;
}

// The floor on Wayland: a virtual keyboard of its own with the seat's keymap, on a connection of its own,
// sending the key straight to the compositor.
class VirtualKeyboardFloor {
public:
    VirtualKeyboardFloor()
    {
        m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            m_wayland.bind(zwp_virtual_keyboard_manager_v1_interface, 1));
        const QByteArray keymap = m_wayland.keymap();
        if (!m_manager || !m_wayland.seat() || keymap.isEmpty())
            return;
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_wayland.seat());
        const int fd = ::memfd_create("bench-keymap", MFD_CLOEXEC);
        if (fd < 0 || ::write(fd, keymap.constData(), size_t(keymap.size() + 1)) != keymap.size() + 1)
            return;
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       quint32(keymap.size() + 1));
        ::close(fd);
        m_ready = m_wayland.roundtrip();
    }
    ~VirtualKeyboardFloor()
    {
        if (m_keyboard)
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        if (m_manager)
            zwp_virtual_keyboard_manager_v1_destroy(m_manager);
        m_wayland.flush();
    }

    bool ready() const { return m_ready; }
    void press(quint32 evdev)
    {
        zwp_virtual_keyboard_v1_key(m_keyboard, 0, evdev, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_keyboard, 0, evdev, WL_KEYBOARD_KEY_STATE_RELEASED);
        m_wayland.flush();
    }

private:
    WaylandConnection m_wayland;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    bool m_ready = false;
};

const char* benchProfiles(const char* bundleID)
{
    static QByteArray json;
    json = QByteArray(R"({"version":1,"system":[],"profiles":[{"id":"bench","name":"Bench","symbol":"k",)") +
           R"("matchBundleIDs":[")" + bundleID +
           R"("],"actions":[{"id":"bench.key","title":"A","symbol":"a",)"
           R"("steps":[{"kind":"keystroke","key":"a"}]}]}]})";
    return json.constData();
}

// A bridge on that desktop with a paired phone, pressing the bench key into the probe, and each press's
// figure beside floor's (when given) from the same rounds; false with a word on standard error on failure.
bool measure(Desktop& desktop, ProbeWindow& probe, const char* bundleID, const std::function<void()>& floor,
             QList<double>* bridgeTimes, QList<double>* floorTimes)
{
    RunningBridge bridge;
    bridge.desktop = &desktop;
    {
        QFile profiles(bridge.folder.filePath(QStringLiteral("profiles.json")));
        profiles.open(QIODevice::WriteOnly);
        profiles.write(benchProfiles(bundleID));
    }
    if (!bridge.start()) {
        std::fprintf(stderr, "bench-keys: the bridge did not start\n");
        return false;
    }
    const auto invite = bridge.controller->makeInvite();
    TestPhone phone(
        bridge.clock,
        TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), QStringLiteral("Bench"), {}});
    if (!invite || !phone.pair(invite->port, invite->certSHA256, invite->token) || !phone.waitForFrames(4)) {
        std::fprintf(stderr, "bench-keys: the phone did not pair\n");
        return false;
    }
    const auto pressOnPhone = [&] {
        phone.sendMessage(
            PhoneMessage::actionInvoke(ActionInvoke{TextCodecs::randomUuid(), QStringLiteral("bench.key")}));
    };
    QList<QList<double>> times;
    if (!pressRounds(probe,
                     floor ? QList<std::function<void()>>{pressOnPhone, floor}
                           : QList<std::function<void()>>{pressOnPhone},
                     &times))
        return false;
    *bridgeTimes = times.value(0);
    *floorTimes = times.value(1);
    return true;
}

// No installed application's entry stands in for the probes. Only once the X server's window manager runs,
// which reads its own theme from the data folders.
void hideInstalledApplications()
{
    static QTemporaryDir xdg;
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
    qputenv("XDG_DATA_DIRS", xdg.filePath(QStringLiteral("none")).toUtf8());
}

bool onX11(Figures* viaBridge, Figures* direct)
{
    TestDesktop desktop(TestDesktop::windowManager);
    if (!desktop.ok()) {
        std::fprintf(stderr, "bench-keys: %s\n", qPrintable(desktop.failure()));
        return false;
    }
    desktop.applyToThisProcess();
    hideInstalledApplications();
    ProbeWindow probe(desktop, QStringLiteral("BenchProbe"), QStringLiteral("benchprobe"),
                      QStringLiteral("Bench"));
    if (!probe.waitReady()) {
        std::fprintf(stderr, "bench-keys: the probe window never showed\n");
        return false;
    }
    LinuxDesktop real;
    if (!QTest::qWaitFor(
            [&] { return real.workspace().frontmost().value_or(Workspace::RunningApp{}).pid == probe.pid(); },
            10000)) {
        std::fprintf(stderr, "bench-keys: the probe window never came to the front\n");
        return false;
    }
    xcb_connection_t* x = xcb_connect(qPrintable(desktop.display()), nullptr);
    constexpr quint8 keyA = 30 + 8;
    const auto pressWithXTest = [&] {
        xcb_test_fake_input(x, XCB_KEY_PRESS, keyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x, XCB_KEY_RELEASE, keyA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x);
    };
    QList<double> bridgeTimes, floorTimes;
    const bool measured = measure(real, probe, "BenchProbe", pressWithXTest, &bridgeTimes, &floorTimes);
    xcb_disconnect(x);
    *viaBridge = figures(bridgeTimes);
    *direct = figures(floorTimes);
    return measured;
}

bool onSway(Figures* viaBridge, Figures* direct)
{
    TestSway sway;
    if (!sway.ok()) {
        std::fprintf(stderr, "bench-keys: %s\n", qPrintable(sway.failure()));
        return false;
    }
    sway.applyToThisProcess();
    SeatKeyboard keyboard(sway, QStringLiteral("us"));
    if (!keyboard.waitReady()) {
        std::fprintf(stderr, "bench-keys: the seat got no keyboard\n");
        return false;
    }
    ProbeWindow probe(sway.environment(), QStringLiteral("org.example.BenchProbe"), QStringLiteral("Bench"));
    if (!probe.waitReady() || !sway.focus(QStringLiteral("org.example.BenchProbe"))) {
        std::fprintf(stderr, "bench-keys: the Wayland probe window never showed\n");
        return false;
    }
    LinuxDesktop real;
    if (!QTest::qWaitFor(
            [&] {
                return real.workspace().frontmost().value_or(Workspace::RunningApp{}).bundleID ==
                       QStringLiteral("org.example.BenchProbe");
            },
            10000)) {
        std::fprintf(stderr, "bench-keys: the Wayland probe window never came to the front\n");
        return false;
    }
    QList<double> bridgeTimes, unused;
    if (!measure(real, probe, "org.example.BenchProbe", {}, &bridgeTimes, &unused))
        return false;
    *viaBridge = figures(bridgeTimes);
    // In rounds of its own: each virtual keyboard is a keyboard of the seat, and the seat sends every client
    // its keymap again whenever another keyboard types, which alternating presses would add to both.
    VirtualKeyboardFloor floor;
    if (!floor.ready()) {
        std::fprintf(stderr, "bench-keys: the floor got no virtual keyboard\n");
        return false;
    }
    constexpr quint32 keyA = 30;
    QList<QList<double>> floorTimes;
    if (!pressRounds(probe, {[&] { floor.press(keyA); }}, &floorTimes))
        return false;
    *direct = figures(floorTimes.value(0));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PrivateHome home;
    Figures viaBridge, direct;
    if (!onX11(&viaBridge, &direct))
        return 1;
    std::printf("bench-keys: %d presses each, microseconds from sending to the probe window's key press\n",
                rounds);
    std::printf("  %-60s median %8.1f   p99 %8.1f\n", "X11: phone -> TLS -> bridge -> XTest -> probe",
                viaBridge.median, viaBridge.p99);
    std::printf("  %-60s median %8.1f   p99 %8.1f\n", "X11: minimal XTest client -> probe", direct.median,
                direct.p99);
    std::printf("  %-60s median %8.1f\n", "X11: the bridge's share (difference)",
                viaBridge.median - direct.median);
    std::fflush(stdout);
    Figures viaBridgeOnSway, directOnSway;
    if (!onSway(&viaBridgeOnSway, &directOnSway))
        return 1;
    std::printf("  %-60s median %8.1f   p99 %8.1f\n",
                "sway: phone -> TLS -> bridge -> virtual keyboard -> probe", viaBridgeOnSway.median,
                viaBridgeOnSway.p99);
    std::printf("  %-60s median %8.1f   p99 %8.1f\n", "sway: minimal virtual keyboard client -> probe",
                directOnSway.median, directOnSway.p99);
    std::printf("  %-60s median %8.1f\n", "sway: the bridge's share (difference)",
                viaBridgeOnSway.median - directOnSway.median);
    return 0;
}
