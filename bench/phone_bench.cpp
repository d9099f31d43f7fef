// The phone road, timed: the same phone client against the bridge executable and against the instant-answer
// server (the client's floor), one after the other in one run, over TLS on 127.0.0.1. Prints
//  - the key-press round trip (p50, p90, p99) of both, and the bridge's share above the floor;
//  - the server's CPU time per press;
//  - presses per second with four phones pressing at once;
//  - 1 KiB signed frames verified per second end to end, overall and by fifths of the run;
//  - a verification microbenchmark of the signer alone at 0, 10k and 100k remembered nonces.
// A key press names an action no profile defines, so the bridge looks it up everywhere, audits it and
// answers without touching the desktop.
//
// Usage: phone-bench BRIDGE-EXECUTABLE INSTANT-SERVER [PRESSES]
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
const QByteArray urlPrefix = QByteArrayLiteral("PALLISOR_PAIRING_URL ");

struct Server {
    QString name;
    std::unique_ptr<QProcess> process;
    PairingInvite invite;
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

    auto floor = startServer(QStringLiteral("instant"), arguments[2], {});
    if (!floor)
        return 1;
    const Figures floorFigures = measure(*floor, presses);
    stopServer(*floor);

    auto bridge = startServer(QStringLiteral("bridge"), arguments[1],
                              {QStringLiteral("--data-dir"), dataFolder, QStringLiteral("--port"),
                               QStringLiteral("0"), QStringLiteral("--print-pairing")});
    if (!bridge)
        return 1;
    const Figures bridgeFigures = measure(*bridge, presses);
    stopServer(*bridge);
    if (!floorFigures.ok || !bridgeFigures.ok) {
        std::fputs("a run did not finish\n", stderr);
        return 1;
    }

    const auto row = [](const char* figure, double b, double f, const char* format) {
        std::printf("  %-44s", figure);
        std::printf(format, b);
        std::printf(format, f);
        std::printf("  %6.2fx\n", f > 0 ? b / f : 0.0);
    };
    std::printf("\nPhone road on 127.0.0.1, %d sequential presses, data folder on %s:\n", presses,
                qPrintable(filesystemOf(data.path())));
    std::printf("  %-44s%12s%12s  %7s\n", "", "bridge", "instant", "ratio");
    row("key press round trip p50 (ms)", bridgeFigures.p50, floorFigures.p50, "%12.3f");
    row("key press round trip p90 (ms)", bridgeFigures.p90, floorFigures.p90, "%12.3f");
    row("key press round trip p99 (ms)", bridgeFigures.p99, floorFigures.p99, "%12.3f");
    row("server CPU per press (us)", bridgeFigures.cpuPerPress, floorFigures.cpuPerPress, "%12.0f");
    row("presses per second, four phones", bridgeFigures.pressesPerSecond, floorFigures.pressesPerSecond,
        "%12.0f");
    row("1 KiB frames per second, end to end", bridgeFigures.framesPerSecond, floorFigures.framesPerSecond,
        "%12.0f");
    std::printf("  %-44s%12.3f\n", "bridge's share of a press above the floor, p50 (ms)",
                bridgeFigures.p50 - floorFigures.p50);
    std::printf("  frames per second by fifths of %d frames:\n", frameBatches * framesPerBatch);
    for (const auto* figures : {&bridgeFigures, &floorFigures}) {
        std::printf("    %-8s", figures == &bridgeFigures ? "bridge" : "instant");
        for (const double rate : figures->fifths)
            std::printf("%9.0f", rate);
        std::printf("\n");
    }
    return 0;
}
