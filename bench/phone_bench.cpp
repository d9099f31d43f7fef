// The phone road, timed: the same phone client against the bridge executable, a minimal reference server on
// Qt WebSockets that verifies the same signed frames, and the instant server (the client's floor), one
// after the other in one run, over TLS on 127.0.0.1. Prints, with the bridge's ratio to the reference:
//  - the key-press round trip (p50, p90, p99), and the bridge's share above the floor;
//  - the server's CPU time per press;
//  - presses per second with four phones pressing at once;
//  - 1 KiB signed frames verified per second end to end, overall and by fifths of the run;
//  - resident memory and CPU time while idle after start, and the time from exec to the pairing line, and
//    where the bridge's resident memory is, by mapping;
//  - a verification microbenchmark of the signer alone at 0, 10k and 100k remembered nonces.
// A key press names an action no profile defines, so the bridge looks it up everywhere, audits it and
// answers without touching the desktop.
//
// Usage: phone-bench BRIDGE-EXECUTABLE INSTANT-SERVER [PRESSES]   (INSTANT-SERVER --reference is the
// reference)
#include "base/Clock.h"
#include "base/TextCodecs.h"
#include "protocol/MessageSigner.h"
#include "protocol/PairingInvite.h"
#include "protocol/PhoneMessage.h"
#include "tests/support/TestPhone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int warmUpPresses = 200;
constexpr int phonesAtOnce = 4;
constexpr int pressesPerPhone = 500;
constexpr int frameBatches = 20;
constexpr int framesPerBatch = 1000;
constexpr int frameBytes = 1024;
constexpr int waitMillis = 20'000;
// Starts timed for the exec-to-pairing-line figure (the median is printed), and how long a server is left
// alone before its memory is read and then while its idle CPU is counted.
constexpr int startsTimed = 5;
constexpr int settleMillis = 2000;
constexpr int idleMillis = 10'000;
const QByteArray urlPrefix = QByteArrayLiteral("PALLISOR_PAIRING_URL ");

struct Server {
    QString name;
    std::unique_ptr<QProcess> process;
    PairingInvite invite;
    double startMillis = 0; // exec to the pairing line
};

std::unique_ptr<QTemporaryDir> home;

// Starts a server and reads the invite it prints. The bridge gets a data folder and a home of its own,
// so it never looks at the user's agent settings.
std::optional<Server> startServer(const QString& name, const QString& program, const QStringList& arguments)
{
    Server server{name, std::make_unique<QProcess>(), {}};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home->path());
    environment.remove(QStringLiteral("CODEX_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    server.process->setProcessEnvironment(environment);
    server.process->setStandardErrorFile(QProcess::nullDevice()); // the bridge's own log lines
    server.process->start(program, arguments);
    QByteArray out;
    QElapsedTimer started;
    started.start();
    while (!out.contains('\n') && started.elapsed() < waitMillis &&
           server.process->waitForReadyRead(waitMillis))
        out += server.process->readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith(urlPrefix)) {
        std::fprintf(stderr, "%s printed no invite\n", qPrintable(name));
        return std::nullopt;
    }
    const auto invite = PairingInvite::fromUrl(QString::fromUtf8(line.mid(urlPrefix.size())));
    if (!invite)
        return std::nullopt;
    server.invite = *invite;
    server.startMillis = double(started.nsecsElapsed()) / 1e6;
    return server;
}

void stopServer(Server& server)
{
    server.process->terminate();
    if (!server.process->waitForFinished(5000))
        server.process->kill();
    server.process->waitForFinished();
}

// Server CPU time (user + system) so far, in microseconds.
double cpuMicros(const QProcess& process)
{
    // The scheduler's running time of each thread in nanoseconds: the clock ticks of /proc/PID/stat
    // (10 ms) are too coarse for a few microseconds a press. Threads that have ended are not counted.
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process.processId());
    double nanoseconds = 0;
    bool any = false;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (!schedstat.open(QIODevice::ReadOnly))
            continue;
        nanoseconds += schedstat.readAll().split(' ').front().toDouble();
        any = true;
    }
    if (any)
        return nanoseconds / 1000;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // After the name: state is field 3, utime 14 and stime 15 (counted from 1).
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

// Resident memory of a process in MB.
double residentMB(const QProcess& process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

// Resident memory by mapping (a file's name, or [heap] and the like; unnamed ones as [anon]) in kB, the
// largest first.
std::vector<std::pair<QByteArray, double>> residentByMapping(const QProcess& process)
{
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(process.processId()));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QHash<QByteArray, double> kB;
    QByteArray mapping;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            mapping = fields.size() > 5 ? fields[5].mid(fields[5].lastIndexOf('/') + 1) : "[anon]";
        } else if (fields.size() >= 2 && fields[0] == "Rss:") {
            kB[mapping] += fields[1].toDouble();
        }
    }
    std::vector<std::pair<QByteArray, double>> sorted(kB.keyValueBegin(), kB.keyValueEnd());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

void idle(int millis)
{
    QEventLoop loop;
    QTimer::singleShot(millis, &loop, &QEventLoop::quit);
    loop.exec();
}

struct AtRest {
    double startMillis = 0; // median exec to the pairing line
    double residentMB = 0;
    double idleCpuMillis = 0; // per idleMillis
    std::vector<std::pair<QByteArray, double>> byMapping;
};

// Starts the server several times for the start-up figure, then leaves the last one alone: its memory
// after settling, its CPU while idle. It is stopped again.
std::optional<AtRest> atRest(const QString& name, const QString& program, const QStringList& arguments)
{
    AtRest rest;
    std::vector<double> starts;
    std::optional<Server> server;
    for (int i = 0; i < startsTimed; ++i) {
        if (server)
            stopServer(*server);
        server = startServer(name, program, arguments);
        if (!server)
            return std::nullopt;
        starts.push_back(server->startMillis);
    }
    std::sort(starts.begin(), starts.end());
    rest.startMillis = starts[starts.size() / 2];
    idle(settleMillis);
    rest.residentMB = residentMB(*server->process);
    rest.byMapping = residentByMapping(*server->process);
    const double before = cpuMicros(*server->process);
    idle(idleMillis);
    rest.idleCpuMillis = (cpuMicros(*server->process) - before) / 1000;
    stopServer(*server);
    return rest;
}

// Runs the loop until `done` holds after a frame arrives at any of the phones, or the wait ends.
bool waitUntil(const std::vector<TestPhone*>& phones, const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (TestPhone* phone : phones)
        QObject::connect(phone, &TestPhone::frameReceived, &loop, [&] {
            if (done())
                loop.quit();
        });
    timeout.start(waitMillis);
    loop.exec();
    return done();
}

// A phone with a count of the key-press answers it has had.
struct Phone {
    std::unique_ptr<TestPhone> phone;
    int answers = 0;

    explicit Phone(std::unique_ptr<TestPhone> p) : phone(std::move(p))
    {
        QObject::connect(phone.get(), &TestPhone::frameReceived, phone.get(),
                         [this](int, const QString& type) {
                             if (type == QLatin1StringView("action.result"))
                                 ++answers;
                         });
    }

    void press()
    {
        phone->sendMessage(PhoneMessage::actionInvoke(
            ActionInvoke{TextCodecs::randomUuid(), QStringLiteral("bench.not-defined")}));
    }

    // One press, answered; false when no answer came.
    bool pressAndWait()
    {
        const int expected = answers + 1;
        press();
        return waitUntil({phone.get()}, [&] { return answers >= expected; });
    }
};

std::unique_ptr<Phone> pairedPhone(const PairingInvite& invite)
{
    auto phone = std::make_unique<TestPhone>(Clock::system());
    if (!phone->pair(invite.port, invite.certSHA256, invite.token))
        return nullptr;
    auto paired = std::make_unique<Phone>(std::move(phone));
    return paired->pressAndWait() ? std::move(paired) : nullptr; // past the initial burst
}

std::unique_ptr<Phone> helloPhone(const PairingInvite& invite, const TestPhone::Identity& identity)
{
    auto phone = std::make_unique<TestPhone>(Clock::system(), identity);
    if (!phone->hello(invite.port, invite.certSHA256))
        return nullptr;
    auto welcomed = std::make_unique<Phone>(std::move(phone));
    return welcomed->pressAndWait() ? std::move(welcomed) : nullptr;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(std::min(double(values.size() - 1), p * double(values.size() - 1) + 0.5));
    return values[index];
}

// A signed body of an envelope type nobody knows, padded to the size: verified, read and dropped.
QByteArray paddedBody(int bytes, const QDateTime& at)
{
    QByteArray body = "{\"id\":\"" + TextCodecs::uuidText(TextCodecs::randomUuid()).toLatin1() +
                      "\",\"payload\":{\"pad\":\"\"},\"timestamp\":\"" +
                      TextCodecs::isoDateText(at).toLatin1() + "\",\"type\":\"bench.padding\"}";
    const qsizetype pad = std::max<qsizetype>(0, bytes - body.size());
    body.insert(body.indexOf("\"pad\":\"") + 7, QByteArray(pad, 'x'));
    return body;
}

struct Figures {
    double p50 = 0, p90 = 0, p99 = 0; // ms
    double cpuPerPress = 0;           // µs
    double pressesPerSecond = 0;      // four phones
    double framesPerSecond = 0;
    std::vector<double> fifths;
    bool ok = false;
};

Figures measure(Server& server, int presses)
{
    Figures figures;
    auto first = pairedPhone(server.invite);
    if (!first) {
        std::fprintf(stderr, "%s: pairing failed\n", qPrintable(server.name));
        return figures;
    }
    for (int i = 0; i < warmUpPresses; ++i)
        if (!first->pressAndWait())
            return figures;

    // Sequential presses: each one waits for its answer.
    std::vector<double> times;
    times.reserve(std::size_t(presses));
    const double cpuBefore = cpuMicros(*server.process);
    QElapsedTimer clock;
    for (int i = 0; i < presses; ++i) {
        clock.start();
        if (!first->pressAndWait())
            return figures;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    figures.cpuPerPress = (cpuMicros(*server.process) - cpuBefore) / presses;
    figures.p50 = percentile(times, 0.50);
    figures.p90 = percentile(times, 0.90);
    figures.p99 = percentile(times, 0.99);

    // Four phones at once, each pressing again as soon as its answer came.
    std::vector<std::unique_ptr<Phone>> phones;
    phones.push_back(std::move(first));
    while (int(phones.size()) < phonesAtOnce) {
        auto phone = helloPhone(server.invite, phones.front()->phone->identity());
        if (!phone) {
            std::fprintf(stderr, "%s: hello failed\n", qPrintable(server.name));
            return figures;
        }
        phones.push_back(std::move(phone));
    }
    std::vector<TestPhone*> sockets;
    std::vector<QMetaObject::Connection> again;
    std::vector<int> targets;
    for (auto& phone : phones) {
        sockets.push_back(phone->phone.get());
        targets.push_back(phone->answers + pressesPerPhone);
        Phone* p = phone.get();
        const int target = targets.back();
        again.push_back(QObject::connect(
            p->phone.get(), &TestPhone::frameReceived, p->phone.get(), [p, target](int, const QString& type) {
                if (type == QLatin1StringView("action.result") && p->answers < target)
                    p->press();
            }));
    }
    clock.start();
    for (auto& phone : phones)
        phone->press();
    const bool allAnswered = waitUntil(sockets, [&] {
        for (std::size_t i = 0; i < phones.size(); ++i)
            if (phones[i]->answers < targets[i])
                return false;
        return true;
    });
    figures.pressesPerSecond = phonesAtOnce * pressesPerPhone / (double(clock.nsecsElapsed()) / 1e9);
    for (const auto& connection : again)
        QObject::disconnect(connection);
    if (!allAnswered)
        return figures;
    phones.resize(1);

    // 1 KiB frames, sent in batches that each end with a press: its answer says the batch was read.
    Phone& sender = *phones.front();
    const QDateTime at = QDateTime::currentDateTimeUtc();
    std::vector<SignedFrame> frames;
    frames.reserve(std::size_t(frameBatches * framesPerBatch));
    for (int i = 0; i < frameBatches * framesPerBatch; ++i)
        frames.push_back(sender.phone->signer().signBody(paddedBody(frameBytes, at), at));
    QElapsedTimer whole;
    whole.start();
    QElapsedTimer fifth;
    fifth.start();
    for (int batch = 0; batch < frameBatches; ++batch) {
        for (int i = 0; i < framesPerBatch; ++i)
            sender.phone->sendFrame(frames[std::size_t(batch * framesPerBatch + i)]);
        if (!sender.pressAndWait())
            return figures;
        if ((batch + 1) % (frameBatches / 5) == 0) {
            figures.fifths.push_back((frameBatches / 5) * framesPerBatch /
                                     (double(fifth.nsecsElapsed()) / 1e9));
            fifth.start();
        }
    }
    figures.framesPerSecond = frameBatches * framesPerBatch / (double(whole.nsecsElapsed()) / 1e9);
    figures.ok = true;
    return figures;
}

// The signer alone: 1 KiB frames verified per second with this many nonces already remembered.
double verificationsPerSecond(int remembered)
{
    constexpr int measured = 5000;
    const QByteArray secret = MessageSigner::generateSecret();
    MessageSigner phone(secret);
    MessageSigner mac(secret);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < remembered; ++i)
        (void)mac.verifyBody(phone.signBody(QByteArrayLiteral("{}"), now), now);
    std::vector<SignedFrame> frames;
    frames.reserve(measured);
    for (int i = 0; i < measured; ++i)
        frames.push_back(phone.signBody(paddedBody(frameBytes, now), now));
    QElapsedTimer clock;
    clock.start();
    int accepted = 0;
    for (const SignedFrame& frame : frames)
        accepted += mac.verifyBody(frame, now) ? 1 : 0;
    const double rate = measured / (double(clock.nsecsElapsed()) / 1e9);
    return accepted == measured ? rate : 0;
}

QString filesystemOf(const QString& path)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("?");
    switch (info.f_type) {
    case 0xEF53:
        return QStringLiteral("ext4");
    case 0x01021994:
        return QStringLiteral("tmpfs");
    case 0x9123683E:
        return QStringLiteral("btrfs");
    case 0x58465342:
        return QStringLiteral("xfs");
    default:
        return QStringLiteral("0x%1").arg(qulonglong(info.f_type), 0, 16);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: phone-bench BRIDGE-EXECUTABLE INSTANT-SERVER [PRESSES]\n", stderr);
        return 2;
    }
    const int presses = arguments.size() > 3 ? arguments[3].toInt() : 2000;
    home = std::make_unique<QTemporaryDir>();
    QTemporaryDir data;
    const QString dataFolder = QDir(data.path()).filePath(QStringLiteral("data"));

    std::printf("Signer alone, 1 KiB frames verified per second (one core):\n");
    for (const int remembered : {0, 10'000, 100'000}) {
        std::printf("  %6d nonces remembered: %9.0f /s\n", remembered, verificationsPerSecond(remembered));
        std::fflush(stdout);
    }

    struct Run {
        QString name;
        QString program;
        QStringList arguments;
        Figures figures;
        AtRest rest;
    };
    std::vector<Run> runs{
        {QStringLiteral("bridge"),
         arguments[1],
         {QStringLiteral("--data-dir"), dataFolder, QStringLiteral("--port"), QStringLiteral("0"),
          QStringLiteral("--print-pairing")},
         {},
         {}},
        {QStringLiteral("reference"), arguments[2], {QStringLiteral("--reference")}, {}, {}},
        {QStringLiteral("instant"), arguments[2], {}, {}, {}},
    };
    for (Run& run : runs) {
        const auto rest = atRest(run.name, run.program, run.arguments);
        auto server = startServer(run.name, run.program, run.arguments);
        if (!rest || !server)
            return 1;
        run.rest = *rest;
        run.figures = measure(*server, presses);
        stopServer(*server);
        if (!run.figures.ok) {
            std::fprintf(stderr, "the %s run did not finish\n", qPrintable(run.name));
            return 1;
        }
    }
    const Run& bridge = runs[0];
    const Run& reference = runs[1];
    const Run& instant = runs[2];

    const auto row = [&](const char* figure, auto value, const char* format) {
        std::printf("  %-40s", figure);
        for (const Run& run : runs)
            std::printf(format, value(run));
        const double r = value(reference);
        std::printf("  %6.2fx\n", r > 0 ? value(bridge) / r : 0.0);
    };
    std::printf("\nPhone road on 127.0.0.1, %d sequential presses, data folder on %s:\n", presses,
                qPrintable(filesystemOf(data.path())));
    std::printf("  %-40s%12s%12s%12s  %7s\n", "", "bridge", "reference", "instant", "bridge/ref");
    row(
        "key press round trip p50 (ms)", [](const Run& r) { return r.figures.p50; }, "%12.3f");
    row(
        "key press round trip p90 (ms)", [](const Run& r) { return r.figures.p90; }, "%12.3f");
    row(
        "key press round trip p99 (ms)", [](const Run& r) { return r.figures.p99; }, "%12.3f");
    row(
        "server CPU per key press (us)", [](const Run& r) { return r.figures.cpuPerPress; }, "%12.0f");
    row(
        "key presses per second, four phones", [](const Run& r) { return r.figures.pressesPerSecond; },
        "%12.0f");
    row(
        "1 KiB signed frames per second", [](const Run& r) { return r.figures.framesPerSecond; }, "%12.0f");
    row(
        "resident memory idle after start (MB)", [](const Run& r) { return r.rest.residentMB; }, "%12.1f");
    row(
        "CPU while idle (ms per 10 s)", [](const Run& r) { return r.rest.idleCpuMillis; }, "%12.1f");
    row(
        "exec to the pairing line (ms, median)", [](const Run& r) { return r.rest.startMillis; }, "%12.1f");
    std::printf("  %-40s%12.3f\n", "bridge's share of a press above the floor, p50 (ms)",
                bridge.figures.p50 - instant.figures.p50);
    constexpr std::size_t mappingsShown = 12;
    std::printf("  bridge's resident memory idle by mapping (MB):");
    for (std::size_t i = 0; i < std::min(mappingsShown, bridge.rest.byMapping.size()); ++i)
        std::printf("%s %s %.1f", i % 4 == 0 ? "\n   " : ",", bridge.rest.byMapping[i].first.constData(),
                    bridge.rest.byMapping[i].second / 1024);
    std::printf("\n");
    std::printf("  frames per second by fifths of %d frames:\n", frameBatches * framesPerBatch);
    for (const Run& run : runs) {
        std::printf("    %-10s", qPrintable(run.name));
        for (const double rate : run.figures.fifths)
            std::printf("%9.0f", rate);
        std::printf("\n");
    }
    return 0;
}
