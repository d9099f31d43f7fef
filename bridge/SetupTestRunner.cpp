/*
 * Runs the bridge's executable twice as a hook helper and turns the first run's output into an
 * outcome. start launches the permission request; when that process ends, runEnded keeps the
 * result in m_first and launches the session end, whose own end emits finished with the verdict on
 * the first. m_process marks a run in progress, and m_first tells the first end from the second.
 */
#include "bridge/SetupTestRunner.h"

#include "agents/hooks/HookInstaller.h"
#include "base/JSONValue.h"
#include "base/JsonWriter.h"
#include "base/SystemProcessRunner.h"

#include <QCoreApplication>

namespace {

// Both payloads carry this id, so the end event names the session that the request was made in.
const QString sessionID = QStringLiteral("pallisor-setup-test");

JSONValue commonMembers(const QString& event)
{
    JSONValue object;
    object.set(QStringLiteral("session_id"), JSONValue(sessionID));
    object.set(QStringLiteral("transcript_path"), JSONValue(QStringLiteral("/dev/null")));
    object.set(QStringLiteral("cwd"), JSONValue(QStringLiteral("/Pallisor setup test")));
    object.set(QStringLiteral("hook_event_name"), JSONValue(event));
    object.set(QStringLiteral("permission_mode"), JSONValue(QStringLiteral("default")));
    return object;
}

QByteArray compact(const JSONValue& value)
{
    return JsonWriter::write(value, JsonWriter::Style::Compact).value_or(QByteArray());
}

} // namespace

SetupTestRunner::SetupTestRunner(QString executablePath, QString socketPath, QObject* parent)
    : QObject(parent), m_executablePath(std::move(executablePath)), m_socketPath(std::move(socketPath))
{
}

QByteArray SetupTestRunner::permissionRequestPayload()
{
    JSONValue input;
    input.set(QStringLiteral("command"), JSONValue(QStringLiteral("echo \"Pallisor works\"")));
    input.set(
        QStringLiteral("description"),
        JSONValue(QCoreApplication::translate("Pallisor", "Setup test. Nothing runs, whatever you press.")));
    JSONValue object = commonMembers(QStringLiteral("PermissionRequest"));
    object.set(QStringLiteral("tool_name"), JSONValue(QStringLiteral("Bash")));
    object.set(QStringLiteral("tool_input"), input);
    return compact(object);
}

QByteArray SetupTestRunner::sessionEndPayload()
{
    JSONValue object = commonMembers(QStringLiteral("SessionEnd"));
    object.set(QStringLiteral("reason"), JSONValue(QStringLiteral("other")));
    return compact(object);
}

SetupTestRunner::Outcome SetupTestRunner::decide(const Run& run)
{
    const Outcome failed{Outcome::Kind::failed,
                         QCoreApplication::translate("Pallisor", "The hook helper didn't run.")};
    if (!run.output)
        return failed;
    const QString text = QString::fromUtf8(*run.output);
    // The verdict is read ahead of the exit status: a helper that printed "deny" in quotes and
    // then exited with status 1 counts as rejected, not failed.
    if (text.contains(QLatin1String("\"allow\"")))
        return {Outcome::Kind::approved, {}};
    if (text.contains(QLatin1String("\"deny\"")))
        return {Outcome::Kind::rejected, {}};
    if (!run.exitedNormally)
        return failed;
    return {Outcome::Kind::noAnswer, {}};
}

void SetupTestRunner::start()
{
    if (isRunning())
        return;
    // A result left from an earlier test would make the first end look like the second, and the
    // old verdict would be reported.
    m_first.reset();
    startRun(permissionRequestPayload());
}

void SetupTestRunner::startRun(const QByteArray& payload)
{
    auto* process = new QProcess(this);
    m_process = process;
    process->setProgram(m_executablePath);
    process->setArguments({QString::fromLatin1(HookInstaller::hookFlag),
                           QString::fromLatin1(HookInstaller::socketFlag), m_socketPath});
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setChildProcessModifier(&SystemProcessRunner::inheritNothing);
    connect(process, &QProcess::finished, this, [this] { runEnded(true); });
    // QProcess sends no finished signal for a process that failed to start, so that case is
    // reported here. Other errors, such as a crash, are left to finished, or one run would end
    // twice.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process->state() == QProcess::NotRunning)
            runEnded(false);
    });
    // A failure reported inside this call runs runEnded at once, which moves m_process on; the
    // lines below therefore use the local pointer.
    process->start(QIODevice::ReadWrite);
    if (process->state() == QProcess::NotRunning)
        return; // errorOccurred has reported it
    process->write(payload);
    // Gives the helper the end of its input once the payload has been written.
    process->closeWriteChannel();
}

void SetupTestRunner::runEnded(bool started)
{
    QProcess* process = m_process;
    if (!process)
        return;
    // Cleared first, because startRun puts the next process here and because a receiver of
    // finished may then start a new test at once.
    m_process = nullptr;
    // Deferred, since this runs inside the process's own signal and its output is still read
    // below.
    process->deleteLater();
    Run run;
    if (started) {
        run.output = process->readAllStandardOutput();
        run.exitedNormally = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
    if (!m_first) {
        // The session's end is sent whatever became of the request, so the phones drop the test session.
        m_first = run;
        startRun(sessionEndPayload());
        return;
    }
    Q_EMIT finished(decide(*m_first));
}
