#pragma once

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <optional>

struct xcb_connection_t;

// The desktop layer's own connection to the X server named by DISPLAY, apart from Qt's platform plugin, so
// the desktop is controlled the same way whatever Qt draws with. Its events are read on the main loop when
// the socket has data (never by polling); a display that cannot be reached, or is lost, counts as none.
class X11Connection : public QObject {
    Q_OBJECT
public:
    // Connects to display (DISPLAY when empty). isOpen() says whether that worked.
    explicit X11Connection(const QString& display = QString(), QObject* parent = nullptr);
    ~X11Connection() override;

    bool isOpen() const;
    bool hasXTest() const { return m_xtest; }
    // The first event number of the XKB extension; 0 when the server has none.
    quint8 xkbEventBase() const { return m_xkbEventBase; }
    xcb_connection_t* connection() const { return m_connection; }
    quint32 root() const { return m_root; }
    quint32 atom(const char* name);

    // Reads and hands on every event already received, so a caller sees the server's latest state (a
    // layout switched a moment ago) before it acts.
    void processPendingEvents();

    // A window's property as bytes; absent when it has none or cannot be read.
    std::optional<QByteArray> property(quint32 window, quint32 property, quint32 type,
                                       quint32 maxBytes = 65536);

Q_SIGNALS:
    // A property of the root window or of a watched window changed.
    void propertyChanged(quint32 window, quint32 atom);
    // The keyboard's layout or group changed.
    void keyboardChanged();
    // The connection broke; isOpen() is false from now on.
    void lost();

private:
    void handle(const void* event);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    bool m_xtest = false;
    quint8 m_xkbEventBase = 0;
    bool m_lost = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QByteArray, quint32> m_atoms;
};
