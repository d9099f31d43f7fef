// The agents' road, timed: the real executable in hook mode against a bridge (in this process, on its own
// data folder) with a test phone paired over TLS on 127.0.0.1 that approves every request at once. Prints,
// in one run, medians and 99th percentiles of
//  - the hook's start to the phone receiving approval.requested (and, within it, to the hub asking);
//  - the phone's approval to the hook having printed its verdict and ended;
//  - the whole hook round trip against an instant listener that answers at once (the floor of the hook
//    mode, its process start and the socket), so the hub's own share is visible.
//
// Usage: hub-bench BRIDGE-EXECUTABLE [RUNS]
#include "agents/hooks/HookSocketReply.h"
#include "agents/hub/HookSocketServer.h"
#include "base/Clock.h"
#include "base/JSONValue.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "bridge/BridgeController.h"
#include "bridge/BridgeOptions.h"
#include "protocol/PhoneMessage.h"
#include "tests/support/TestPhone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int warmUpRuns = 10;
constexpr int waitMillis = 10'000;

QString program;

QByteArray permissionRequest(int run)
{
    JSONValue input{JSONValue::Object{}};
    input.set(QStringLiteral("command"), QStringLiteral("rm -rf build-%1").arg(run)); // never a rule's
    JSONValue event{JSONValue::Object{}};
    event.set(QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest"));
    event.set(QStringLiteral("session_id"), QStringLiteral("bench-session"));
    event.set(QStringLiteral("cwd"), QDir::tempPath());
    event.set(QStringLiteral("tool_name"), QStringLiteral("Bash"));
    event.set(QStringLiteral("tool_input"), input);
    return JsonWriter::text(event).toUtf8();
}

// Turns the loop until done holds or the wait runs out.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < waitMillis)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

struct Hook {
    QProcess process;
    bool ended = false;

    explicit Hook(const QString& socket, const QByteArray& input)
    {
        QObject::connect(&process, &QProcess::finished, [this] { ended = true; });
        process.start(program, {QStringLiteral("--pallisor-hook"), QStringLiteral("--socket"), socket});
        process.write(input);
        process.closeWriteChannel();
    }
};

void report(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, size_t(q * double(micros.size())))];
    };
    std::printf("  %-58s p50 %8.2f ms   p99 %8.2f ms   (%zu runs)\n", what, at(0.5) / 1000, at(0.99) / 1000,
                micros.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: hub-bench BRIDGE-EXECUTABLE [RUNS]\n");
        return 2;
    }
    program = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(10, atoi(argv[2])) : 200;
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8()); // no agent settings of the user's are read or written
    qunsetenv("CODEX_HOME");

    // The floor: a listener that answers every request at once.
    std::vector<double> instant;
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("hook.sock"));
        HookSocketServer listener;
        QObject::connect(&listener, &HookSocketServer::requestReceived,
                         [](const HookConnectionPtr& connection, const QByteArray&) {
                             connection->reply(HookSocketReply{});
                         });
        listener.start(socket);
        for (int run = 0; run < warmUpRuns + runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            Hook hook(socket, permissionRequest(run));
            if (!waitFor([&] { return hook.ended; })) {
                std::fprintf(stderr, "the hook did not end against the instant listener\n");
                return 1;
            }
            if (run >= warmUpRuns)
                instant.push_back(double(timer.nsecsElapsed()) / 1000);
        }
    }

    // The bridge, with a phone that approves at once.
    QTemporaryDir data;
    BridgeController::Settings settings;
    settings.executablePath = program;
    const BridgeOptions options = BridgeOptions::parse(
        {program, QStringLiteral("--data-dir"), data.path(), QStringLiteral("--port"), QStringLiteral("0")});
    BridgeController bridge(options, Clock::system(), settings);
    if (!waitFor([&] { return bridge.status().state().serverState.isListening(); }))
        return 1;
    const auto invite = bridge.makeInvite();
    TestPhone phone(
        Clock::system(),
        TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), QStringLiteral("Bench"), {}});
    if (!invite || !phone.pair(invite->port, invite->certSHA256, invite->token)) {
        std::fprintf(stderr, "the test phone could not pair\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 askedAt = -1;
    qint64 approvedAt = -1;
    qint64 hubAskedAt = -1;
    QObject::connect(&bridge.agents(), &AgentHub::decisionAsked, [&] { hubAskedAt = clock.nsecsElapsed(); });
    QObject::connect(&phone, &TestPhone::frameReceived, [&](int index, const QString& type) {
        if (type != QStringLiteral("approval.requested"))
            return;
        askedAt = clock.nsecsElapsed();
        const auto message = phone.messageAt(index);
        const DecisionRequest* request = message ? message->as<DecisionRequest>() : nullptr;
        if (!request)
            return;
        approvedAt = clock.nsecsElapsed();
        phone.sendMessage(PhoneMessage::decisionApprove(DecisionReply{request->id, std::nullopt, false}));
    });
    std::vector<double> toPhone;
    std::vector<double> toHub;
    std::vector<double> toVerdict;
    for (int run = 0; run < warmUpRuns + runs; ++run) {
        askedAt = approvedAt = hubAskedAt = -1;
        const qint64 started = clock.nsecsElapsed();
        Hook hook(bridge.hookSocketPath(), permissionRequest(run));
        if (!waitFor([&] { return hook.ended; }) || askedAt < 0) {
            std::fprintf(stderr, "a hook was not asked on the phone or did not end\n");
            return 1;
        }
        const qint64 ended = clock.nsecsElapsed();
        if (!hook.process.readAllStandardOutput().contains("allow")) {
            std::fprintf(stderr, "a hook did not print the approval\n");
            return 1;
        }
        if (run >= warmUpRuns) {
            toPhone.push_back(double(askedAt - started) / 1000);
            toHub.push_back(double(hubAskedAt - started) / 1000);
            toVerdict.push_back(double(ended - approvedAt) / 1000);
        }
    }

    std::printf("hub-bench: the real hook executable, a bridge in process, a phone over TLS on 127.0.0.1\n");
    report("hook start -> phone has approval.requested", toPhone);
    report("  of which: hook start -> the hub has asked the phones", toHub);
    report("phone approves -> hook has printed its verdict and ended", toVerdict);
    report("hook round trip, instant listener (floor)", instant);
    std::vector<double> total(toPhone.size());
    for (size_t i = 0; i < total.size(); ++i)
        total[i] = toPhone[i] + toVerdict[i];
    report("both legs together (the phone's own time left out)", total);
    return 0;
}
