#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Starts the desktop's accessibility bus for one test: at-spi-bus-launcher on the test's own session bus and
// X display, with accessibility switched on, so toolkits started afterwards expose their objects. The
// launcher keeps its sockets in a runtime folder of the test's own, and it is stopped by its pid when the
// helper goes.
class AccessibilityBus {
public:
    // environment must name the session bus (DBUS_SESSION_BUS_ADDRESS), the display (DISPLAY) and a private
    // XDG_RUNTIME_DIR.
    explicit AccessibilityBus(const QProcessEnvironment& environment);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    // Why the bus did not start, for QSKIP.
    QString error() const { return m_error; }
    bool missingProgram() const { return m_missingProgram; }
    // The accessibility bus's own address.
    QString address() const { return m_address; }

private:
    QProcess m_launcher;
    QString m_address;
    QString m_error;
    bool m_missingProgram = false;
};
