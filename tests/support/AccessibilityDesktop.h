#pragma once

#include "AccessibilityBus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A desktop of its own for an accessibility test: an X server, a session bus and the accessibility bus, all
// started by the test and stopped by pid, plus the menu fixture application on them. useInThisProcess()
// points this process's own session bus and display at them, so the code under test talks to them.
class AccessibilityDesktop {
public:
    AccessibilityDesktop();
    ~AccessibilityDesktop();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QProcessEnvironment environment() const { return m_environment; }
    QString accessibilityBusAddress() const
    {
        return m_accessibility ? m_accessibility->address() : QString();
    }
    // Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process; call before any D-Bus use.
    void useInThisProcess() const;

private:
    QTemporaryDir m_runtime;
    QProcess m_xserver;
    QProcess m_sessionBus;
    std::unique_ptr<AccessibilityBus> m_accessibility;
    QProcessEnvironment m_environment;
    QString m_error;
};

// The menu fixture application (tests/support/fixtures) running on a desktop: its menus File (New Ctrl+N,
// Save Ctrl+S, Export Ctrl+Shift+K, Reload F5, Print Ctrl+P disabled, Open Recent › Notes Ctrl+Alt+R, Close)
// and Edit (Undo Ctrl+Z). It prints "pressed <title>" for each item triggered.
class MenuFixture {
public:
    MenuFixture(const AccessibilityDesktop& desktop, const QStringList& arguments = {});
    ~MenuFixture();

    bool isValid() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }
    // Waits until the fixture has printed that it pressed title.
    bool waitForPressed(const QString& title, int timeoutMs = 5000);
    QStringList pressed() const { return m_pressed; }
    // Blocks the fixture's event loop for ms, as a hanging application does.
    void hang(int ms);

private:
    void readLines();

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_pressed;
    bool m_ready = false;
};
