#include "platform/linux/PulseAudioOutput.h"
#include "tests/support/TestDesktop.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

// The default sink of a real sound server (pulseaudio with a null sink on a private socket), read and set
// through the output and checked with pactl; a server that is gone, has no sink, stalls or never answers.
class PulseAudioOutputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;

    bool pactl(const QStringList& arguments)
    {
        return m_desktop->run(QStringLiteral("pactl"), arguments) == 0;
    }
    bool setSinkVolume(const QString& volumes)
    {
        return pactl(QStringList{QStringLiteral("set-sink-volume"), m_desktop->sinkName()} +
                     volumes.split(QLatin1Char(' ')));
    }
    // Each channel's volume in percent, as pactl reports them.
    QList<int> channelPercents()
    {
        QByteArray output;
        m_desktop->run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), m_desktop->sinkName()},
                       &output);
        QList<int> percents;
        static const QRegularExpression percent(QStringLiteral("(\\d+)%"));
        for (auto it = percent.globalMatch(QString::fromUtf8(output.left(output.indexOf('\n'))));
             it.hasNext();)
            percents.append(it.next().captured(1).toInt());
        return percents;
    }
    // The default device once the output has read it from the server.
    static std::optional<AudioOutput::Device> readyDevice(PulseAudioOutput& audio)
    {
        (void)QTest::qWaitFor([&] { return audio.defaultDevice().value_or(0) != 0; }, 10000);
        return audio.defaultDevice();
    }
    // A write's answer, which comes later on the loop; absent when none came.
    template <typename Write>
    static std::optional<bool> answerOf(Write write)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        write([answer](bool ok) { *answer = ok; });
        (void)QTest::qWaitFor([&] { return answer->has_value(); }, 10000);
        return *answer;
    }

private Q_SLOTS:
    void init()
    {
        m_desktop = std::make_unique<TestDesktop>(TestDesktop::sound);
        if (m_desktop->missingProgram())
            QSKIP(qPrintable(m_desktop->failure()));
        QVERIFY2(m_desktop->ok(), qPrintable(m_desktop->failure()));
        m_desktop->applyToThisProcess();
    }
    void cleanup() { m_desktop.reset(); }

    void readsTheSinksVolumeAveragedAndCapped_data()
    {
        QTest::addColumn<QString>("volumes");
        QTest::addColumn<double>("expected");
        QTest::newRow("even") << "30%" << 0.30;
        QTest::newRow("silent") << "0%" << 0.0;
        QTest::newRow("channels averaged") << "100% 50%" << 0.75;
        QTest::newRow("above normal reads as full") << "150%" << 1.0;
    }
    void readsTheSinksVolumeAveragedAndCapped()
    {
        QFETCH(QString, volumes);
        QFETCH(double, expected);
        QVERIFY(setSinkVolume(volumes));
        PulseAudioOutput audio;
        const auto device = readyDevice(audio);
        QVERIFY(device && *device != 0);
        QVERIFY(audio.has(*device, AudioOutput::Property::volume));
        QVERIFY(audio.has(*device, AudioOutput::Property::mute));
        const auto volume = audio.volume(*device);
        QVERIFY(volume);
        QVERIFY2(qAbs(*volume - expected) < 0.005, qPrintable(QString::number(*volume)));
    }

    void setsTheVolumeKeepingTheBalance_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<double>("volume");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("even") << "30%" << 0.42 << QList<int>{42, 42};
        QTest::newRow("up to full") << "90%" << 1.0 << QList<int>{100, 100};
        QTest::newRow("beyond full is full") << "50%" << 1.5 << QList<int>{100, 100};
        QTest::newRow("below silence is silence") << "50%" << -0.2 << QList<int>{0, 0};
        QTest::newRow("from silence") << "0%" << 0.25 << QList<int>{25, 25};
        QTest::newRow("balance kept, average as asked") << "100% 50%" << 0.6 << QList<int>{80, 40};
        QTest::newRow("no channel above full") << "100% 50%" << 0.9 << QList<int>{100, 60};
    }
    void setsTheVolumeKeepingTheBalance()
    {
        QFETCH(QString, before);
        QFETCH(double, volume);
        QFETCH(QList<int>, after);
        QVERIFY(setSinkVolume(before));
        PulseAudioOutput audio;
        const auto device = readyDevice(audio);
        QVERIFY(device && *device != 0);
        QCOMPARE(answerOf([&](auto done) { audio.setVolume(*device, volume, done); }), std::optional(true));
        QCOMPARE(channelPercents(), after);
        // What was written is read back at once, before the server's own word on it arrives.
        QVERIFY(qAbs(*audio.volume(*device) - (after[0] + after[1]) / 200.0) < 0.01);
    }

    void readsAndSetsTheMute()
    {
        PulseAudioOutput audio;
        const auto device = readyDevice(audio);
        QVERIFY(device && *device != 0);
        QCOMPARE(audio.isMuted(*device), std::optional<bool>(false));
        QCOMPARE(answerOf([&](auto done) { audio.setMuted(*device, true, done); }), std::optional(true));
        QCOMPARE(m_desktop->sinkMuted(), std::optional<bool>(true));
        QCOMPARE(audio.isMuted(*device), std::optional<bool>(true));
        // Muting leaves the volume alone; a change made elsewhere is followed.
        QVERIFY(setSinkVolume(QStringLiteral("40%")));
        QTRY_VERIFY(qAbs(*audio.volume(*device) - 0.40) < 0.005);
        QCOMPARE(answerOf([&](auto done) { audio.setMuted(*device, false, done); }), std::optional(true));
        QCOMPARE(m_desktop->sinkMuted(), std::optional<bool>(false));
        QCOMPARE(m_desktop->sinkVolumePercent(), 40);
    }

    void followsTheServersDefaultSink()
    {
        QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=second_sink")}));
        PulseAudioOutput audio;
        const auto first = readyDevice(audio);
        QVERIFY(first && *first != 0);
        QVERIFY(pactl({QStringLiteral("set-default-sink"), QStringLiteral("second_sink")}));
        QTRY_VERIFY(audio.defaultDevice().value_or(0) != 0 && audio.defaultDevice() != first);
        const auto second = audio.defaultDevice();
        QVERIFY(!audio.has(*first, AudioOutput::Property::volume));
        QCOMPARE(answerOf([&](auto done) { audio.setVolume(*second, 0.2, done); }), std::optional(true));
        QByteArray output;
        m_desktop->run(QStringLiteral("pactl"),
                       {QStringLiteral("get-sink-volume"), QStringLiteral("second_sink")}, &output);
        QVERIFY2(output.contains(" 20%"), output.constData());
        QVERIFY(m_desktop->sinkVolumePercent() != 20);
    }

    void noSinkThenNoServer()
    {
        PulseAudioOutput audio;
        const auto device = readyDevice(audio);
        QVERIFY(device && *device != 0);

        // No sink at all: there is no device, and the one that was is gone.
        QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
        QTRY_COMPARE(audio.defaultDevice(), std::optional<AudioOutput::Device>(0));
        QVERIFY(!audio.has(*device, AudioOutput::Property::volume));
        QCOMPARE(audio.volume(*device), std::nullopt);
        QCOMPARE(audio.isMuted(*device), std::nullopt);
        QCOMPARE(answerOf([&](auto done) { audio.setVolume(*device, 0.5, done); }), std::optional(false));
        QCOMPARE(answerOf([&](auto done) { audio.setMuted(*device, true, done); }), std::optional(false));
        QVERIFY(!audio.has(0, AudioOutput::Property::mute));

        // The server gone: nothing can be read, and trying again does not start one.
        QVERIFY(pactl({QStringLiteral("exit")}));
        QTRY_COMPARE(audio.defaultDevice(), std::nullopt);
        QCOMPARE(audio.volume(*device), std::nullopt);
        QCOMPARE(audio.isMuted(*device), std::nullopt);
        QCOMPARE(answerOf([&](auto done) { audio.setMuted(*device, false, done); }), std::optional(false));
        QTest::qWait(600); // a retry or two
        QVERIFY(!pactl({QStringLiteral("info")}));
        QCOMPARE(audio.defaultDevice(), std::nullopt);
    }

    // Found as its socket appears, long before the retry timer would look (its first wait here is a minute).
    void aRestartedServerIsFoundAgain()
    {
        PulseAudioOutput audio(PulseAudioOutput::defaultAnswerWait, std::chrono::minutes(1));
        QVERIFY(readyDevice(audio).value_or(0) != 0);

        // The server goes and another comes up on the same socket, as when the user restarts it.
        QVERIFY(pactl({QStringLiteral("exit")}));
        QTRY_VERIFY(!pactl({QStringLiteral("info")}));
        QProcess second;
        second.setProcessEnvironment(m_desktop->environment());
        second.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                 m_desktop->pulseServer().mid(int(qstrlen("unix:"))),
             QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=") + m_desktop->sinkName()});
        QTRY_VERIFY_WITH_TIMEOUT(pactl({QStringLiteral("get-default-sink")}), 20000);

        QTRY_VERIFY_WITH_TIMEOUT(audio.defaultDevice().value_or(0) != 0, 15000);
        const auto device = audio.defaultDevice();
        QCOMPARE(answerOf([&](auto done) { audio.setVolume(*device, 0.35, done); }), std::optional(true));
        QCOMPARE(m_desktop->sinkVolumePercent(), 35);
        second.terminate();
        QVERIFY(second.waitForFinished(5000));
    }

    void aStalledServerCostsOneBoundAndIsNotRetriedOnEachCall()
    {
        PulseAudioOutput audio(std::chrono::milliseconds(200));
        const auto device = readyDevice(audio);
        QVERIFY(device && *device != 0);
        const int attempts = audio.connectionAttempts();

        // The server stops answering: the change is answered false once its bound has passed, on the loop.
        QVERIFY(::kill(pid_t(m_desktop->soundServerPid()), SIGSTOP) == 0);
        QElapsedTimer waited;
        waited.start();
        std::optional<bool> first;
        audio.setVolume(*device, 0.3, [&](bool ok) { first = ok; });
        QVERIFY(waited.elapsed() < 100); // the call itself returns at once
        QTRY_VERIFY(first.has_value());
        QCOMPARE(first, std::optional(false));
        // Dropped: what follows fails at once, and twenty more presses start no connection of their own.
        QCOMPARE(audio.defaultDevice(), std::nullopt);
        int answered = 0;
        for (int press = 0; press < 20; ++press)
            audio.setVolume(*device, 0.3, [&](bool ok) { answered += ok ? 100 : 1; });
        QTRY_COMPARE(answered, 20);
        QVERIFY2(audio.connectionAttempts() - attempts <= 2,
                 qPrintable(QString::number(audio.connectionAttempts())));

        // Going on again, it is found again.
        QVERIFY(::kill(pid_t(m_desktop->soundServerPid()), SIGCONT) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(audio.defaultDevice().value_or(0) != 0, 15000);
    }

    void aServerThatNeverAnswersHoldsNothing()
    {
        // Something listens where the server should be, takes the connection and never says a word.
        QTemporaryDir folder;
        QLocalServer silent;
        QList<QLocalSocket*> held;
        QVERIFY(silent.listen(folder.filePath(QStringLiteral("silent.sock"))));
        connect(&silent, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* socket = silent.nextPendingConnection())
                held.append(socket);
        });
        qputenv("PULSE_SERVER", ("unix:" + silent.fullServerName()).toLocal8Bit());

        PulseAudioOutput audio(std::chrono::milliseconds(100));
        QTRY_VERIFY(!held.isEmpty());
        QCOMPARE(audio.defaultDevice(), std::nullopt);
        QCOMPARE(audio.volume(1), std::nullopt);
        QCOMPARE(answerOf([&](auto done) { audio.setMuted(1, true, done); }), std::optional(false));
        // Connected to again on a timer that waits longer each time: a few in a second, not one per call.
        QTest::qWait(1000);
        QVERIFY2(audio.connectionAttempts() <= 4, qPrintable(QString::number(audio.connectionAttempts())));
        QVERIFY(audio.connectionAttempts() >= 2);
        qunsetenv("PULSE_SERVER");
    }
};

QTEST_GUILESS_MAIN(PulseAudioOutputTest)
#include "tst_pulseaudiooutput.moc"
