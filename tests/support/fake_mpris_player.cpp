// A media player for tests: it takes the MPRIS name given on the command line on the session bus, answers
// PlaybackStatus, and prints "PlayPause" on standard output for every PlayPause call it gets.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <cstdio>

class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    explicit PlayerAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    QString playbackStatus() const
    {
        return m_playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
    }

public Q_SLOTS:
    void PlayPause()
    {
        m_playing = !m_playing;
        std::printf("PlayPause\n");
        std::fflush(stdout);
    }

private:
    bool m_playing = false;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = app.arguments().value(1, QStringLiteral("org.mpris.MediaPlayer2.pallisortest"));
    QObject player;
    new PlayerAdaptor(&player);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) || !bus.registerService(name))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_mpris_player.moc"
