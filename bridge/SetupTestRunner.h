#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <optional>

// The end-to-end setup test: the bridge's own executable run in hook mode exactly as an agent runs it,
// first with a made-up permission request for a harmless shell command, then with the end of that session.
// The first run's output is the verdict that came back through the hook socket, the hub and the phone.
// Both runs are child processes watched from the main loop, which must stay free to answer them.
class SetupTestRunner : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { failed, approved, rejected, noAnswer };
        Kind kind = Kind::noAnswer;
        QString message; // failed: why
        bool operator==(const Outcome&) const = default;
    };

    // How one run of the hook helper ended: its output when it started, and whether it exited normally.
    struct Run {
        std::optional<QByteArray> output; // nullopt: it could not be started
        bool exitedNormally = true;       // exit status 0, not killed by a signal
    };

    SetupTestRunner(QString executablePath, QString socketPath, QObject* parent = nullptr);

    bool isRunning() const { return m_process != nullptr; }
    // Starts both runs one after the other; finished() reports the outcome. Nothing while already running.
    void start();

    // The verdict of the first run. A run that could not start or ended abnormally is a failure; one that
    // exited normally without a verdict (nobody answered, no phone) is no answer.
    static Outcome decide(const Run& run);
    // The hook object for the event with the extra members, as compact JSON.
    static QByteArray permissionRequestPayload();
    static QByteArray sessionEndPayload();

Q_SIGNALS:
    void finished(const SetupTestRunner::Outcome& outcome);

private:
    void startRun(const QByteArray& payload);
    void runEnded(bool started);

    QString m_executablePath;
    QString m_socketPath;
    QPointer<QProcess> m_process;
    std::optional<Run> m_first; // set once the first run has ended
};
