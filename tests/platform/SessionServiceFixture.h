#pragma once

#include "tests/support/TestDesktop.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

// One service of the session-services fixture on a test desktop's bus, and the calls it has logged.
class SessionServiceFixture {
public:
    SessionServiceFixture(const TestDesktop& desktop, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(desktop.environment());
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_buffer += m_process.readAllStandardOutput();
            for (qsizetype end; (end = m_buffer.indexOf('\n')) >= 0; m_buffer.remove(0, end + 1))
                m_lines.append(QString::fromUtf8(m_buffer.left(end)));
        });
        m_process.start(TestDesktop::helperPath(QStringLiteral("session-services-fixture")), arguments);
    }
    ~SessionServiceFixture()
    {
        resume();
        m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Waits (at most 10 s) until the service has its name on the bus.
    bool waitReady()
    {
        for (int i = 0; i < 1000 && !m_lines.contains(QStringLiteral("ready")); ++i)
            if (!m_process.waitForReadyRead(10) && m_process.state() == QProcess::NotRunning)
                return false;
        return m_lines.contains(QStringLiteral("ready"));
    }
    // The calls logged so far (without "ready").
    QStringList calls() const
    {
        QStringList lines = m_lines;
        lines.removeAll(QStringLiteral("ready"));
        return lines;
    }
    // Stops the process so that it answers nothing until it is resumed.
    void freeze() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
};
