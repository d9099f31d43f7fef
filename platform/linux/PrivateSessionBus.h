#pragma once

#include <QDBusConnection>
#include <QString>

#include <chrono>

// A connection of the desktop layer's own to the session bus that DBUS_SESSION_BUS_ADDRESS names when it is
// made, closed with it. Qt's shared session bus is fixed at its first use in the process; a connection of its
// own follows the session the desktop layer starts in.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    QDBusConnection connection() const { return m_connection; }
    bool isConnected() const { return m_connection.isConnected(); }
    // Whether a program owns that name on the bus; false when the bus did not say within the wait.
    bool hasOwner(const QString& name, std::chrono::milliseconds wait) const;

private:
    QString m_name;
    QDBusConnection m_connection;
};
