#include "agents/hub/AgentHub.h"
#include "bridge/AgentRelay.h"
#include "bridge/BridgeStatus.h"
#include "bridge/stores/AuditLog.h"
#include "tests/bridge/FakePhoneLink.h"
#include "tests/support/TempDataFolder.h"

#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

// The relay between the agent hub and the phones, the audit log and the status.
class TestAgentRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An agent's audit line goes through the log's writer thread as a phone's does: a disk that does not
    // take it (here a pipe no one reads yet) never holds up the loop the agents and phones are answered on.
    void theHubsAuditLinesDoNotWaitForTheDisk()
    {
        TempDataFolder folder;
        ManualClock clock;
        FakePhoneLink link;
        BridgeStatus status;
        const QString path = folder.auditLogPath();
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        AuditLog audit(path, clock);
        AgentHub hub(folder.path(), clock);
        AgentRelay relay(hub, link, status, audit);
        relay.start(folder.filePath(QStringLiteral("hook.sock")), {});

        std::atomic<bool> reading = false;
        std::thread reader([&] {
            std::this_thread::sleep_for(2s);
            reading = true;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            char buffer[4096];
            while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            if (fd >= 0)
                ::close(fd);
        });
        AuditEntry entry;
        entry.event = AuditEntry::Event::dispatch;
        entry.message = QStringLiteral("an instruction");
        Q_EMIT hub.auditEntry(entry);
        const bool waited = reading;
        reader.join();
        QVERIFY2(!waited, "the loop waited until the audit line could be written");
    }
};

QTEST_GUILESS_MAIN(TestAgentRelay)
#include "tst_agentrelay.moc"
