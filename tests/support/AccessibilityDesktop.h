#pragma once

#include "AccessibilityBus.h"
#include "TestDesktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

// A desktop of its own for an accessibility test: the test desktop's X server, window manager and session
// bus, with the accessibility bus on them. useInThisProcess() points this process's own session bus and
// display at them, so the code under test talks to them.
class AccessibilityDesktop {
public:
    AccessibilityDesktop();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // True when what failed is a program that isn't installed: the one reason a test may skip.
    bool missingProgram() const { return m_missingProgram; }
    QProcessEnvironment environment() const { return m_environment; }
    // The X server, window manager and session bus below it, for windows without accessibility.
    const TestDesktop& desktop() const { return m_desktop; }
    QString accessibilityBusAddress() const
    {
        return m_accessibility ? m_accessibility->address() : QString();
    }
    // Sets DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process; call before any D-Bus use.
    void useInThisProcess() const;

private:
    TestDesktop m_desktop;
    std::unique_ptr<AccessibilityBus> m_accessibility;
    QProcessEnvironment m_environment;
    QString m_error;
    bool m_missingProgram = false;
};

// A menu fixture application (tests/support/fixtures) running on a desktop, in Qt Widgets or GTK 3: its
// menus File (New Ctrl+N, Save Ctrl+S, Export Ctrl+Shift+K, Reload F5, Print Ctrl+P disabled, Open Recent ›
// Notes Ctrl+Alt+R, Close) and Edit (Undo Ctrl+Z). It prints "pressed <title>" for each item triggered.
class MenuFixture {
public:
    // protocol: the document fixture, which has no menus but speaks the bus's protocol itself and gives
    // its window's document URL ("--document URL", "--title TEXT").
    enum class Toolkit { qt, gtk, protocol };

    MenuFixture(const AccessibilityDesktop& desktop, const QStringList& arguments = {},
                Toolkit toolkit = Toolkit::qt);
    // Why the GTK fixture cannot run here (its Python bindings are missing), or empty.
    static QString gtkUnavailable();
    ~MenuFixture();

    bool isValid() const { return m_ready; }
    qint64 pid() const { return m_process.processId(); }
    // Waits until the fixture has printed that it pressed title.
    bool waitForPressed(const QString& title, int timeoutMs = 20000);
    QStringList pressed() const { return m_pressed; }
    // Blocks the fixture's event loop for ms, as a hanging application does; returns once the fixture
    // has said it stops answering (false if it never did).
    bool hang(int ms);
    // Asks the fixture to bring its window to the front, or to rename it (the Qt and GTK fixtures).
    void raise();
    void setTitle(const QString& title);

private:
    void readLines();
    // Reads the fixture's lines until done() holds, the fixture ends or timeoutMs pass; then done().
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_pressed;
    bool m_ready = false;
    bool m_hanging = false;
};
Q_DECLARE_METATYPE(MenuFixture::Toolkit)
