#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

// The tray host's half of the StatusNotifierItem protocol, as small as a test needs: it says a host is
// there, and keeps the bus name and object path of every item that registers.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    // Registers on the bus at its address under its own connection name; false when the name is taken.
    bool start(const QString& busAddress)
    {
        m_bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("status-notifier-watcher"));
        return m_bus.isConnected() &&
               m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                        QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    QDBusConnection& bus() { return m_bus; }

    bool isHostRegistered() const { return true; }
    QStringList items() const { return m_items; }
    int protocolVersion() const { return 0; }

    // An item as "service/path"; a bare object path means the caller's own bus name.
    struct Item {
        QString service;
        QString path;
    };
    QList<Item> registered;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        Item item;
        if (serviceOrPath.startsWith(QLatin1Char('/'))) {
            item = {message().service(), serviceOrPath};
        } else {
            item = {serviceOrPath, QStringLiteral("/StatusNotifierItem")};
        }
        registered.append(item);
        m_items.append(item.service + item.path);
        Q_EMIT StatusNotifierItemRegistered(item.service + item.path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus{QString()};
    QStringList m_items;
};
