/*
 * Compares the descriptors a child process would inherit before and after the advertiser has
 * tried, and failed, to reach the system bus.
 */
#include "bridge/phones/ServiceAdvertiser.h"

#include <QDir>
#include <QtTest>

#include <set>

#include <fcntl.h>

namespace {

std::set<int> inheritableDescriptors()
{
    std::set<int> found;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        // The list may include the descriptor QDir used to read the folder. It is closed by now,
        // so fcntl() returns -1 and it is left out.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            found.insert(fd);
    }
    return found;
}

} // namespace

// The advertiser without a daemon to talk to (the system bus points nowhere): what it leaves open.
class ServiceAdvertiserTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket"); }

    void nothingItOpensIsInherited()
    {
        const std::set<int> before = inheritableDescriptors();
        ServiceAdvertiser advertiser;
        advertiser.start(QStringLiteral("Test"), QStringLiteral("_pallisor._tcp"), 4711, {});
        // Waits until the failure is reported, so the descriptors are compared after the
        // connection attempt.
        QTRY_VERIFY(!advertiser.problem().isEmpty());
        QCOMPARE(inheritableDescriptors(), before);
    }
};

QTEST_GUILESS_MAIN(ServiceAdvertiserTest)
#include "tst_serviceadvertiser.moc"
