// The server's DNS-SD advertisement against a real avahi-daemon. Run by tests/support/avahi-netns, which
// confines the daemon to a network namespace holding nothing but loopback; anywhere else it skips, so it
// can never announce anything on a real network.
#include "base/Clock.h"
#include "bridge/phones/BridgeServer.h"
#include "tests/e2e/RunningBridge.h"
#include "tests/support/TestTls.h"

#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUuid>

namespace {
constexpr int waitMillis = 10'000;
// A loaded machine can take a while to resolve a service it has just announced: browse again until then.
constexpr int browseMillis = 45'000;

struct BrowsedService {
    QString name;
    QString type;
    quint16 port = 0;
    QSet<QString> txt;
};

// avahi-browse's parsable output escapes every byte outside letters and digits as \DDD (decimal).
QString unescape(const QString& text)
{
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size()) {
            bool ok = false;
            const int code = in.mid(i + 1, 3).toInt(&ok);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

// Every resolved _pallisor._tcp service the daemon knows, as `avahi-browse -rtp` lists them.
QList<BrowsedService> browse()
{
    QProcess avahiBrowse;
    avahiBrowse.start(QStringLiteral("avahi-browse"),
                      {QStringLiteral("-rtp"), QStringLiteral("_pallisor._tcp")});
    if (!avahiBrowse.waitForFinished(waitMillis))
        return {};
    QList<BrowsedService> services;
    const QStringList lines = QString::fromUtf8(avahiBrowse.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() < 10 || fields[0] != QLatin1String("="))
            continue;
        BrowsedService service;
        service.name = unescape(fields[3]);
        service.type = fields[4];
        service.port = quint16(fields[8].toUInt());
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        for (const auto& match : quoted.globalMatch(fields.mid(9).join(QLatin1Char(';'))))
            service.txt.insert(match.captured(1));
        services.append(service);
    }
    return services;
}

std::optional<BrowsedService> find(const QString& name)
{
    for (const BrowsedService& service : browse()) {
        if (service.name == name)
            return service;
    }
    return std::nullopt;
}

std::optional<BrowsedService> findSoon(const QString& name)
{
    std::optional<BrowsedService> found;
    static_cast<void>(QTest::qWaitFor([&] { return (found = find(name)).has_value(); }, browseMillis));
    return found;
}

// Another service holding the name, published by avahi-publish for as long as the object lives.
class OtherService {
public:
    explicit OtherService(const QString& name)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-publish"),
                        {QStringLiteral("-s"), name, QStringLiteral("_pallisor._tcp"), QStringLiteral("9"),
                         QStringLiteral("v=1")});
    }
    ~OtherService()
    {
        m_process.terminate();
        m_process.waitForFinished(waitMillis);
    }
    bool waitEstablished() { return waitFor(false); }
    // Established, or the name is already another's: a bridge started elsewhere on this machine may hold
    // the host's name on the same daemon. Either way the name is taken when the bridge comes.
    bool waitTaken() { return waitFor(true); }

private:
    bool waitFor(bool collisionWillDo)
    {
        QByteArray said;
        return QTest::qWaitFor(
            [&] {
                said += m_process.readAll();
                return said.contains("Established") ||
                       (collisionWillDo && said.toLower().contains("collision"));
            },
            waitMillis);
    }

    QProcess m_process;
};
} // namespace

class TestAdvertisement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PALLISOR_AVAHI_NETNS"))
            QSKIP("needs the confined avahi-daemon of tests/support/avahi-netns");
        m_tls = TestTls::generate();
        QVERIFY(!m_tls.isNull());
    }

    void advertisesTypeNameAndTxt()
    {
        ManualClock clock;
        BridgeServer server(clock);
        const QString macID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        server.start(m_tls.key, m_tls.certificate, QStringLiteral("Pallisor Test Mac"),
                     {{QStringLiteral("id"), macID}, {QStringLiteral("v"), QStringLiteral("1")}},
                     std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return !server.advertisedName().isEmpty(); }, waitMillis));
        QCOMPARE(server.advertisedName(), QStringLiteral("Pallisor Test Mac"));
        QVERIFY(server.state().isListening());
        QCOMPARE(server.state().message, QString()); // advertised: nothing to tell the user

        const auto service = findSoon(QStringLiteral("Pallisor Test Mac"));
        QVERIFY(service);
        QCOMPARE(service->type, BridgeServer::serviceType);
        QCOMPARE(service->port, server.state().port);
        QCOMPARE(service->txt, (QSet<QString>{QStringLiteral("id=") + macID, QStringLiteral("v=1")}));

        server.stop();
        QVERIFY(QTest::qWaitFor([&] { return !find(QStringLiteral("Pallisor Test Mac")); }, browseMillis));
    }

    // Another service already holds the name: the bridge takes the next free one and says which.
    void nameCollisionTakesTheNextName()
    {
        OtherService other(QStringLiteral("Pallisor Busy Mac"));
        QVERIFY(other.waitEstablished());

        ManualClock clock;
        BridgeServer server(clock);
        server.start(
            m_tls.key, m_tls.certificate, QStringLiteral("Pallisor Busy Mac"),
            {{QStringLiteral("id"), QStringLiteral("X")}, {QStringLiteral("v"), QStringLiteral("1")}},
            std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return !server.advertisedName().isEmpty(); }, waitMillis));
        QCOMPARE(server.advertisedName(), QStringLiteral("Pallisor Busy Mac #2"));
        const auto service = findSoon(QStringLiteral("Pallisor Busy Mac #2"));
        QVERIFY(service);
        QCOMPARE(service->port, server.state().port);
    }

    // The invite names the service the phone will find, not the one the bridge asked for.
    void inviteNamesTheRegisteredService()
    {
        PrivateHome home;
        const QString macName = QHostInfo::localHostName().trimmed();
        QVERIFY(!macName.isEmpty());
        OtherService other(macName);
        QVERIFY(other.waitTaken());

        RunningBridge bridge;
        QVERIFY(bridge.start());
        QVERIFY(QTest::qWaitFor([&] { return !bridge.controller->server().advertisedName().isEmpty(); },
                                waitMillis));
        const auto invite = bridge.controller->makeInvite();
        QVERIFY(invite);
        QCOMPARE(invite->macName, macName);
        // Usually " #2"; a bridge started elsewhere on this machine meanwhile may have taken that one.
        QCOMPARE(invite->serviceName, bridge.controller->server().advertisedName());
        QVERIFY2(invite->serviceName.startsWith(macName + QStringLiteral(" #")),
                 qPrintable(invite->serviceName));
    }

    // An invite printed before the advertisement was registered named the name asked for; once another
    // host's service made the bridge take the next name, a new invite names that one and is printed again.
    void printedInviteFollowsARename()
    {
        PrivateHome home;
        const QString macName = QHostInfo::localHostName().trimmed();
        QVERIFY(!macName.isEmpty());
        OtherService other(macName);
        QVERIFY(other.waitTaken());

        RunningBridge bridge;
        QList<QString> printed;
        QVERIFY(bridge.start(std::chrono::seconds(10), {QStringLiteral("--print-pairing")}));
        connect(bridge.controller.get(), &BridgeController::pairingPrinted, this,
                [&printed](const QString& url) { printed.append(url); });
        QVERIFY(QTest::qWaitFor([&] { return !bridge.controller->server().advertisedName().isEmpty(); },
                                waitMillis));
        const QString registered = bridge.controller->server().advertisedName();
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& invite = bridge.controller->status().state().invite;
                return invite && invite->serviceName == registered;
            },
            waitMillis));
        // Printed again unless the first invite already came after the registration.
        if (!printed.isEmpty()) {
            const auto reprinted = PairingInvite::fromUrl(printed.last());
            QVERIFY(reprinted);
            QCOMPARE(reprinted->serviceName, registered);
        }
    }

private:
    TestTls m_tls;
};

QTEST_GUILESS_MAIN(TestAdvertisement)
#include "advertisement.moc"
