#pragma once

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

// A client of the AT-SPI 2 accessibility bus over QtDBus: finds an application by its process id and reads
// and presses its accessible objects. Every call is a blocking D-Bus call that waits no longer than its
// deadline allows, and makes no request at all once the deadline has passed. Nothing an application answers
// is trusted to be small or well-formed: a reply of the wrong shape reads as no value. The calls on several
// objects at once ask them all together, so an application that never answers costs one wait, not one each.
//
// Thread-safe: the menu shortcut search calls it from a worker thread while the main thread may use it too.
class AtSpiClient {
public:
    // One accessible object: the application's bus name and the object's path on it.
    struct Node {
        QString service;
        QString path;
        bool operator==(const Node&) const = default;
    };
    struct Action {
        QString name;
        QString keyBinding;
    };

    // The roles and states the bridge looks at (numbers of the AT-SPI protocol).
    enum Role : quint32 {
        roleCheckMenuItem = 8,
        roleFrame = 23,
        roleMenu = 33,
        roleMenuBar = 34,
        roleMenuItem = 35,
        rolePopupMenu = 41,
        roleRadioMenuItem = 45,
        roleWindow = 69,
        roleDialog = 16,
    };
    enum State : quint32 {
        stateActive = 1,
        stateEnabled = 8,
        stateFocused = 12,
        stateSensitive = 24,
    };
    using Millis = std::chrono::milliseconds;

    // Connects to the accessibility bus at that address; isConnected() says whether that worked.
    explicit AtSpiClient(const QString& busAddress);
    ~AtSpiClient();
    AtSpiClient(const AtSpiClient&) = delete;
    AtSpiClient& operator=(const AtSpiClient&) = delete;

    // The accessibility bus of this session, as announced on the session bus; absent when no bus is known.
    static std::optional<QString> sessionBusAddress(Millis timeout);
    // Whether the session's accessibility is switched on (toolkits then expose their objects); absent when
    // that cannot be read.
    static std::optional<bool> sessionEnabled(Millis timeout);
    // Asks for it to be switched on or off and does not wait for the answer, which sessionEnabled reads
    // later; false when the request could not even be sent.
    static bool requestSessionEnabled(bool enabled);

    bool isConnected() const;

    // The root objects of the applications the registry knows.
    std::optional<std::vector<Node>> applications(const AccessibilityDeadline& deadline) const;
    // The root object of the application whose process has that id, among the registry's applications.
    std::optional<Node> application(qint32 pid, const AccessibilityDeadline& deadline) const;
    // The process behind each application's connection to the bus, in the same order.
    std::vector<std::optional<qint32>> processIDs(const std::vector<Node>& applications,
                                                  const AccessibilityDeadline& deadline) const;
    std::optional<std::vector<Node>> children(const Node& node, const AccessibilityDeadline& deadline) const;
    std::vector<std::optional<std::vector<Node>>> children(const std::vector<Node>& nodes,
                                                           const AccessibilityDeadline& deadline) const;
    std::optional<QString> name(const Node& node, const AccessibilityDeadline& deadline) const;
    std::optional<quint32> role(const Node& node, const AccessibilityDeadline& deadline) const;
    // The state bits, bit n standing for state n.
    std::optional<quint64> states(const Node& node, const AccessibilityDeadline& deadline) const;
    std::vector<std::optional<quint64>> states(const std::vector<Node>& nodes,
                                               const AccessibilityDeadline& deadline) const;
    std::optional<QStringList> interfaces(const Node& node, const AccessibilityDeadline& deadline) const;
    // The object's actions with their key bindings (some toolkits give the binding only one by one).
    std::optional<std::vector<Action>> actions(const Node& node, const AccessibilityDeadline& deadline) const;
    std::optional<bool> doAction(const Node& node, int index, const AccessibilityDeadline& deadline) const;
    // A document attribute, such as "DocURL", of an object with the Document interface.
    std::optional<QString> documentAttribute(const Node& node, const QString& attribute,
                                             const AccessibilityDeadline& deadline) const;
    // The whole text of an object with the Text interface.
    std::optional<QString> text(const Node& node, const AccessibilityDeadline& deadline) const;

    // Asks the applications to tell of these events (the registry's names, such as "window:activate"),
    // which they tell only while someone has asked; waits for nothing. The registry forgets the request
    // when this connection goes.
    void askForEvents(const QStringList& events) const;
    // Calls receiver's slot, on the receiver's thread, for each event signal of that interface and member
    // ("org.a11y.atspi.Event.Window", "Activate"); the slot may take the signal's QDBusMessage.
    bool connectEvent(const QString& interface, const QString& member, QObject* receiver,
                      const char* slot) const;

private:
    // Sends every message at once and collects the answers in the same order; a message without a
    // destination is not sent and answers nothing.
    std::vector<std::optional<QList<QVariant>>> callAll(const std::vector<QDBusMessage>& messages,
                                                        const AccessibilityDeadline& deadline) const;
    QDBusMessage message(const Node& node, const QString& interface, const QString& method,
                         const QList<QVariant>& arguments) const;
    std::vector<std::optional<QList<QVariant>>> callEach(const std::vector<Node>& nodes,
                                                         const QString& interface, const QString& method,
                                                         const AccessibilityDeadline& deadline) const;
    std::optional<QList<QVariant>> call(const Node& node, const QString& interface, const QString& method,
                                        const QList<QVariant>& arguments,
                                        const AccessibilityDeadline& deadline) const;
    std::optional<QVariant> property(const Node& node, const QString& interface, const QString& name,
                                     const AccessibilityDeadline& deadline) const;

    QString m_connectionName;
    QDBusConnection m_bus;
};
