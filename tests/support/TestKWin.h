#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "tests/support/TestDesktop.h"

// A KWin on a virtual output for one test, on a session bus of its own, each in its own process and torn down
// by pid, on a private runtime folder. The installed kwin_wayland carries a file
// capability that a confined machine refuses to honour, so a copy of it under the same name runs. Trusting
// clients lets them use KWin's privileged protocols without a desktop entry
// (KWIN_WAYLAND_NO_PERMISSION_CHECKS); else KWin offers those only to a program its desktop entry allows them
// to.
class TestKWin {
public:
    // layout: the XKB layout KWin's keyboard types with.
    explicit TestKWin(bool trustClients = true, const QString& layout = QStringLiteral("us"));
    ~TestKWin();
    TestKWin(const TestKWin&) = delete;
    TestKWin& operator=(const TestKWin&) = delete;

    const QString& failure() const { return m_failure; }
    bool ok() const { return m_failure.isEmpty(); }
    bool missingProgram() const { return m_missingProgram; }

    // The compositor's socket, as an absolute path.
    QString socket() const { return m_socket; }
    QProcessEnvironment environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const;
    void applyToThisProcess() const;

private:
    bool start(bool trustClients, const QString& layout);
    bool fail(const QString& why, bool missing = false);

    QTemporaryDir m_folder;
    TestDesktop m_bus{TestDesktop::sessionBus};
    QProcess m_kwin;
    QString m_socket;
    QString m_failure;
    bool m_missingProgram = false;
};
