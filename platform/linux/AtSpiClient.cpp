/*
 * Turns typed questions about accessible objects into D-Bus calls and checks the shape of each
 * reply before using it. A query builds its request with message(), sends it through call or
 * callEach, which both end in callAll, and decodes the answer with single, nodesOf or statesOf.
 * Errors, timeouts and unexpected types all become an absent value. The static functions talk to
 * the session bus instead of m_bus, because they supply the address a client is constructed with.
 * Event subscriptions bypass callAll, as they wait for no reply.
 */
#include "platform/linux/AtSpiClient.h"

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <limits>

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString documentInterface = QStringLiteral("org.a11y.atspi.Document");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// What one object may answer at most; a longer list is cut, a longer text is refused.
constexpr int maxChildren = 10000;
constexpr int maxActions = 64;
// 1 << 20 is 1,048,576, compared with QString::size() and so counted in UTF-16 units, not bytes.
constexpr int maxTextLength = 1 << 20;

// Atomic because clients may be created on different threads; each needs a connection name of its
// own.
QAtomicInteger<quint64> connectionCounter;

// Decodes an array of (bus name, object path) pairs. The signature is checked before anything is
// extracted, so another type gives absent, while an empty array gives an empty list. The argument
// must stay const: on a non-const QDBusArgument, beginStructure and endArray pick the overloads
// for writing.
std::optional<std::vector<AtSpiClient::Node>> nodeList(const QDBusArgument& argument)
{
    if (argument.currentType() != QDBusArgument::ArrayType ||
        argument.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    std::vector<AtSpiClient::Node> nodes;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        // Entries past the limit are still read and then dropped, so that the loop reaches the end
        // of the array before endArray. Of 10,001 children, the first 10,000 are kept.
        if (int(nodes.size()) < maxChildren)
            nodes.push_back({service, path.path()});
    }
    argument.endArray();
    return nodes;
}

// The reply's one argument when it is of type T; absent when the call failed or the reply has another shape.
template <typename T>
std::optional<T> single(const std::optional<QList<QVariant>>& reply)
{
    // The type must match exactly; QVariant's own conversions are not wanted here, as they could
    // turn a number into a string. Arrays of structures and of unsigned integers arrive as a
    // QDBusArgument and are decoded further by the callers.
    if (!reply || reply->size() != 1 || reply->at(0).userType() != qMetaTypeId<T>())
        return std::nullopt;
    return reply->at(0).value<T>();
}

std::optional<std::vector<AtSpiClient::Node>> nodesOf(const std::optional<QList<QVariant>>& reply)
{
    const auto argument = single<QDBusArgument>(reply);
    return argument ? nodeList(*argument) : std::nullopt;
}

// A state set: two words, bit n standing for state n.
std::optional<quint64> statesOf(const std::optional<QList<QVariant>>& reply)
{
    const auto argument = single<QDBusArgument>(reply);
    if (!argument || argument->currentSignature() != QLatin1String("au"))
        return std::nullopt;
    QList<quint32> words;
    *argument >> words;
    if (words.size() != 2)
        return std::nullopt;
    // The first word holds states 0 to 31, the second 32 to 63. Words {4096, 1} give bits 12 and
    // 32, so stateFocused is set. The cast comes before the shift because shifting a 32-bit value
    // by 32 is undefined.
    return quint64(words.at(0)) | (quint64(words.at(1)) << 32);
}

// A call to the session's accessibility bus launcher.
QDBusMessage launcherCall(const QString& interface, const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("/org/a11y/bus"), interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage sessionCall(const QString& interface, const QString& method, const QList<QVariant>& arguments,
                         AtSpiClient::Millis timeout)
{
    // QDBus::Block waits without running an event loop, so the calling thread handles no events
    // until the reply or the timeout.
    return QDBusConnection::sessionBus().call(launcherCall(interface, method, arguments), QDBus::Block,
                                              int(timeout.count()));
}

} // namespace

// m_connectionName must stay declared before m_bus, since members are initialised in declaration
// order and the connection is opened under that name. QtDBus looks connections up by name, so two
// clients with the same name would share one, and the first to go would take the name from the
// other.
AtSpiClient::AtSpiClient(const QString& busAddress)
    : m_connectionName(QStringLiteral("pallisor-atspi-%1").arg(connectionCounter.fetchAndAddRelaxed(1))),
      m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
}

AtSpiClient::~AtSpiClient()
{
    // Removes the name from QtDBus's table. The connection itself closes once the last
    // QDBusConnection referring to it, such as m_bus, is gone.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

std::optional<QString> AtSpiClient::sessionBusAddress(Millis timeout)
{
    const QDBusMessage reply =
        sessionCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"), {}, timeout);
    // The message type has to be checked before the arguments: an error reply usually carries its
    // error text as a single string, which would otherwise pass for an address.
    const auto address = single<QString>(
        reply.type() == QDBusMessage::ReplyMessage ? std::optional(reply.arguments()) : std::nullopt);
    if (!address || address->isEmpty())
        return std::nullopt;
    return address;
}

std::optional<bool> AtSpiClient::sessionEnabled(Millis timeout)
{
    const QDBusMessage reply =
        sessionCall(propertiesInterface, QStringLiteral("Get"),
                    {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")}, timeout);
    // Properties.Get wraps its result in a variant, so there are two types to check: the wrapper
    // here and the bool inside it below.
    const auto variant = single<QDBusVariant>(
        reply.type() == QDBusMessage::ReplyMessage ? std::optional(reply.arguments()) : std::nullopt);
    if (!variant)
        return std::nullopt;
    const QVariant value = variant->variant();
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

bool AtSpiClient::requestSessionEnabled(bool enabled)
{
    // Set takes a variant as its third argument, so the bool is wrapped in a QDBusVariant; a plain
    // bool would give the call another signature. True means the message was queued, not that the
    // switch changed.
    return QDBusConnection::sessionBus().send(
        launcherCall(propertiesInterface, QStringLiteral("Set"),
                     {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                      QVariant::fromValue(QDBusVariant(enabled))}));
}

bool AtSpiClient::isConnected() const
{
    return m_bus.isConnected();
}

QDBusMessage AtSpiClient::message(const Node& node, const QString& interface, const QString& method,
                                  const QList<QVariant>& arguments) const
{
    // Nodes come from other applications' replies, so their addresses may be unusable. A default
    // QDBusMessage has the type InvalidMessage, which callAll recognises and skips.
    if (node.service.isEmpty() || !node.path.startsWith(QLatin1Char('/')))
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    return message;
}

std::vector<std::optional<QList<QVariant>>> AtSpiClient::callAll(const std::vector<QDBusMessage>& messages,
                                                                 const AccessibilityDeadline& deadline) const
{
    // Sized up front with absent values, so that the early return, skipped messages and failed
    // calls all leave one entry per message. Callers rely on this when they match answers to nodes
    // by index.
    std::vector<std::optional<QList<QVariant>>> answers(messages.size());
    if (!m_bus.isConnected() || deadline.expired())
        return answers;
    // Every request waits the same bounded time from now, side by side.
    const int wait = int(deadline.requestWait().count());
    std::vector<std::optional<QDBusPendingCall>> pending;
    pending.reserve(messages.size());
    for (const QDBusMessage& message : messages)
        pending.push_back(message.type() == QDBusMessage::MethodCallMessage
                              ? std::optional(m_bus.asyncCall(message, wait))
                              : std::nullopt);
    // Waiting in order costs no extra time, because each call's timeout began when it was sent.
    // With a wait of 1500 ms, three silent objects take about 1500 ms together, not 4500.
    for (size_t index = 0; index < pending.size(); ++index) {
        if (!pending[index])
            continue;
        pending[index]->waitForFinished();
        const QDBusMessage reply = pending[index]->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            answers[index] = reply.arguments();
    }
    return answers;
}

std::vector<std::optional<QList<QVariant>>> AtSpiClient::callEach(const std::vector<Node>& nodes,
                                                                  const QString& interface,
                                                                  const QString& method,
                                                                  const AccessibilityDeadline& deadline) const
{
    std::vector<QDBusMessage> messages;
    messages.reserve(nodes.size());
    for (const Node& node : nodes)
        messages.push_back(message(node, interface, method, {}));
    return callAll(messages, deadline);
}

std::optional<QList<QVariant>> AtSpiClient::call(const Node& node, const QString& interface,
                                                 const QString& method, const QList<QVariant>& arguments,
                                                 const AccessibilityDeadline& deadline) const
{
    // One message in gives exactly one answer out, even when nothing was sent, so front() is
    // valid.
    return callAll({message(node, interface, method, arguments)}, deadline).front();
}

std::optional<QVariant> AtSpiClient::property(const Node& node, const QString& interface, const QString& name,
                                              const AccessibilityDeadline& deadline) const
{
    // Absent covers both a failed call and a reply that is not a variant. The type of the value
    // inside is left for the caller to check.
    const auto value = single<QDBusVariant>(
        call(node, propertiesInterface, QStringLiteral("Get"), {interface, name}, deadline));
    if (!value)
        return std::nullopt;
    return value->variant();
}

std::optional<std::vector<AtSpiClient::Node>>
AtSpiClient::applications(const AccessibilityDeadline& deadline) const
{
    return nodesOf(
        call({registryService, rootPath}, accessibleInterface, QStringLiteral("GetChildren"), {}, deadline));
}

std::vector<std::optional<qint32>> AtSpiClient::processIDs(const std::vector<Node>& applications,
                                                           const AccessibilityDeadline& deadline) const
{
    // The bus itself knows the process behind each application's connection.
    const Node bus{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
    std::vector<QDBusMessage> messages;
    messages.reserve(applications.size());
    // Asks about the connection's bus name; the object path plays no part.
    for (const Node& application : applications)
        messages.push_back(
            message(bus, bus.service, QStringLiteral("GetConnectionUnixProcessID"), {application.service}));
    std::vector<std::optional<qint32>> pids;
    pids.reserve(applications.size());
    for (const auto& reply : callAll(messages, deadline)) {
        // The bus answers with an unsigned 32-bit number. Zero and values above 2,147,483,647 are
        // turned into absent, since the cast would give no usable id. An absent entry is still
        // appended, which keeps the list in step with applications.
        const auto pid = single<uint>(reply);
        pids.push_back(pid && *pid > 0 && *pid <= uint(std::numeric_limits<qint32>::max())
                           ? std::optional(qint32(*pid))
                           : std::nullopt);
    }
    return pids;
}

std::optional<AtSpiClient::Node> AtSpiClient::application(qint32 pid,
                                                          const AccessibilityDeadline& deadline) const
{
    if (pid <= 0)
        return std::nullopt;
    const auto known = applications(deadline);
    if (!known)
        return std::nullopt;
    // Has one entry per known application, so the index below fits both lists. An absent id never
    // equals pid, and if a process has several entries the first is taken.
    const auto pids = processIDs(*known, deadline);
    for (size_t index = 0; index < known->size(); ++index)
        if (pids[index] == pid)
            return known->at(index);
    return std::nullopt;
}

std::optional<std::vector<AtSpiClient::Node>>
AtSpiClient::children(const Node& node, const AccessibilityDeadline& deadline) const
{
    return nodesOf(call(node, accessibleInterface, QStringLiteral("GetChildren"), {}, deadline));
}

std::vector<std::optional<std::vector<AtSpiClient::Node>>>
AtSpiClient::children(const std::vector<Node>& nodes, const AccessibilityDeadline& deadline) const
{
    std::vector<std::optional<std::vector<Node>>> children;
    children.reserve(nodes.size());
    // An object that fails to answer gets an absent entry in its place, so results can be matched
    // to nodes by index.
    for (const auto& reply : callEach(nodes, accessibleInterface, QStringLiteral("GetChildren"), deadline))
        children.push_back(nodesOf(reply));
    return children;
}

std::optional<QString> AtSpiClient::name(const Node& node, const AccessibilityDeadline& deadline) const
{
    const auto value = property(node, accessibleInterface, QStringLiteral("Name"), deadline);
    // toString would also convert numbers and other types, so anything but a real string is
    // refused. An empty name is a valid answer and differs from absent.
    if (!value || value->userType() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

std::optional<quint32> AtSpiClient::role(const Node& node, const AccessibilityDeadline& deadline) const
{
    return single<uint>(call(node, accessibleInterface, QStringLiteral("GetRole"), {}, deadline));
}

std::optional<quint64> AtSpiClient::states(const Node& node, const AccessibilityDeadline& deadline) const
{
    return statesOf(call(node, accessibleInterface, QStringLiteral("GetState"), {}, deadline));
}

std::vector<std::optional<quint64>> AtSpiClient::states(const std::vector<Node>& nodes,
                                                        const AccessibilityDeadline& deadline) const
{
    std::vector<std::optional<quint64>> states;
    states.reserve(nodes.size());
    // Answers stay in the order of nodes, with absent for an object whose states could not be
    // read.
    for (const auto& reply : callEach(nodes, accessibleInterface, QStringLiteral("GetState"), deadline))
        states.push_back(statesOf(reply));
    return states;
}

std::optional<QStringList> AtSpiClient::interfaces(const Node& node,
                                                   const AccessibilityDeadline& deadline) const
{
    return single<QStringList>(
        call(node, accessibleInterface, QStringLiteral("GetInterfaces"), {}, deadline));
}

std::optional<std::vector<AtSpiClient::Action>>
AtSpiClient::actions(const Node& node, const AccessibilityDeadline& deadline) const
{
    const auto reply = call(node, actionInterface, QStringLiteral("GetActions"), {}, deadline);
    const auto argument = single<QDBusArgument>(reply);
    if (!argument || argument->currentSignature() != QLatin1String("a(sss)"))
        return std::nullopt;
    std::vector<Action> actions;
    argument->beginArray();
    while (!argument->atEnd()) {
        // The description is read because the structure has three strings to consume, but it is
        // not kept.
        QString name, description, keyBinding;
        argument->beginStructure();
        *argument >> name >> description >> keyBinding;
        argument->endStructure();
        // Cutting at the end leaves the kept actions at their original positions, which
        // GetKeyBinding and DoAction take as their index.
        if (int(actions.size()) < maxActions)
            actions.push_back({name, keyBinding});
    }
    argument->endArray();
    // Some toolkits leave the bindings out of the list and give them only one action at a time.
    for (int index = 0; index < int(actions.size()); ++index) {
        if (!actions[index].keyBinding.isEmpty())
            continue;
        // These requests go out one after another, up to maxActions of them, each under the same
        // deadline. Once it has passed, callAll sends nothing more and the remaining bindings stay
        // empty; the actions are returned all the same.
        if (const auto binding = single<QString>(
                call(node, actionInterface, QStringLiteral("GetKeyBinding"), {index}, deadline)))
            actions[index].keyBinding = *binding;
    }
    return actions;
}

// The index is a position in the list actions returned. False is the application's own refusal,
// while absent means that no usable reply came.
std::optional<bool> AtSpiClient::doAction(const Node& node, int index,
                                          const AccessibilityDeadline& deadline) const
{
    return single<bool>(call(node, actionInterface, QStringLiteral("DoAction"), {index}, deadline));
}

std::optional<QString> AtSpiClient::documentAttribute(const Node& node, const QString& attribute,
                                                      const AccessibilityDeadline& deadline) const
{
    const auto value = single<QString>(
        call(node, documentInterface, QStringLiteral("GetAttributeValue"), {attribute}, deadline));
    // An empty value counts as no attribute, so a search through several objects goes on to the
    // next one.
    if (!value || value->isEmpty() || value->size() > maxTextLength)
        return std::nullopt;
    return value;
}

std::optional<QString> AtSpiClient::text(const Node& node, const AccessibilityDeadline& deadline) const
{
    // The offsets 0 and -1 ask for everything from the start to the end. Unlike an empty document
    // attribute, an empty text is returned as it is: the object has text, and there is none in it
    // at present.
    const auto value =
        single<QString>(call(node, textInterface, QStringLiteral("GetText"), {0, -1}, deadline));
    if (!value || value->size() > maxTextLength)
        return std::nullopt;
    return value;
}

void AtSpiClient::askForEvents(const QStringList& events) const
{
    for (const QString& event : events) {
        QDBusMessage request = QDBusMessage::createMethodCall(
            registryService, QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        // No properties to be sent along; every application, not one.
        request.setArguments({event, QStringList(), QString()});
        // Sent without waiting, so a failed registration is not reported here.
        m_bus.send(request);
    }
}

bool AtSpiClient::connectEvent(const QString& interface, const QString& member, QObject* receiver,
                               const char* slot) const
{
    // connect is not a const member of QDBusConnection, but this method is const. The copy refers
    // to the same underlying connection, so the subscription outlives it.
    QDBusConnection bus = m_bus;
    // The empty service and path match signals from any sender and any object. The result is false
    // when QtDBus could not make the connection, for example because the slot does not fit.
    return bus.connect(QString(), QString(), interface, member, receiver, slot);
}
