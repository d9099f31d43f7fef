#pragma once

#include "platform/linux/DBusCaller.h"
#include "platform/linux/FrontWindowSource.h"

#include <QDBusConnection>
#include <QTimer>

#include <chrono>

class PrivateSessionBus;

// The window in front as GNOME Shell lists it (org.gnome.Shell.Introspect), where the shell lets other
// programs read its windows: only in its unsafe mode, or to callers it trusts. The window in front is the
// one that has the focus; its application is the desktop entry the shell matched it with, else its app id
// (the shell names no process). The list is read again when the shell says its windows or the application in
// front changed, and every interval, which is how a new title or another window of the same application is
// seen. Windows with the bridge's own app id are the bridge's: while one of them has the focus, the window
// before it stays in front.
class GnomeShellWindows final : public FrontWindowSource {
    Q_OBJECT
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis pollInterval{500};

    // ownAppID: the app id the bridge's own windows carry.
    GnomeShellWindows(const PrivateSessionBus& bus, const QString& ownAppID, QObject* parent = nullptr);

    // Whether the shell let this program read its windows; it refuses every read or none.
    bool isAvailable() const { return m_available; }
    // Reads again every interval, as well as when the shell says something changed.
    void start(Millis interval = pollInterval);

    std::optional<Window> frontWindow() const override { return m_front; }

private Q_SLOTS:
    void refresh();

private:
    // Takes in the shell's answer; false when it is not a window list.
    bool take(const QDBusMessage& reply);

    QDBusConnection m_bus;
    DBusCaller m_caller;
    QString m_ownAppID;
    QTimer m_timer;
    bool m_available = false;
    bool m_asking = false;
    bool m_askAgain = false;
    std::optional<Window> m_front;
};
