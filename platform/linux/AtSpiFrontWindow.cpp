#include "platform/linux/AtSpiFrontWindow.h"

#include "platform/linux/AtSpiAccessibility.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <utility>

namespace {

using Node = AtSpiClient::Node;

// No more windows than these are asked for their state in one read.
constexpr size_t maxWindows = 2000;

bool isTopLevelWindow(std::optional<quint32> role)
{
    return role == AtSpiClient::roleFrame || role == AtSpiClient::roleDialog ||
           role == AtSpiClient::roleWindow;
}

bool isActive(std::optional<quint64> states)
{
    return states && (*states & (quint64(1) << AtSpiClient::stateActive));
}

AtSpiFrontWindow::Reading read(const AtSpiClient& bus, qint32 ownPid, const AccessibilityDeadline& deadline)
{
    AtSpiFrontWindow::Reading reading;
    const auto applications = bus.applications(deadline);
    if (!applications)
        return reading;
    const auto pids = bus.processIDs(*applications, deadline);
    const auto children = bus.children(*applications, deadline);
    bool heardFromAll = true;
    // Each application's top-level children, with the application they belong to.
    std::vector<Node> windows;
    std::vector<size_t> ownerOf;
    for (size_t app = 0; app < applications->size(); ++app) {
        heardFromAll = heardFromAll && pids[app] && children[app];
        if (!pids[app] || !children[app])
            continue;
        for (const Node& window : *children[app]) {
            if (windows.size() >= maxWindows)
                break;
            windows.push_back(window);
            ownerOf.push_back(app);
        }
    }
    const auto states = bus.states(windows, deadline);
    for (size_t index = 0; index < windows.size(); ++index) {
        heardFromAll = heardFromAll && states[index];
        if (!isActive(states[index]))
            continue;
        const size_t app = ownerOf[index];
        if (*pids[app] == ownPid) {
            reading.ownIsActive = true;
            continue;
        }
        // Menus and tooltips are windows too, but never the active one; a child that is not a window at
        // all (a menu bar some toolkits hang on the application) is not what is in front.
        if (!isTopLevelWindow(bus.role(windows[index], deadline)))
            continue;
        const auto title = bus.name(windows[index], deadline);
        if (!title)
            continue;
        const FrontWindowSource::Window found{*pids[app], *title, QString(),
                                              bus.name(applications->at(app), deadline).value_or(QString())};
        reading.active.push_back({found, windows[index]});
    }
    reading.heardFromAll = heardFromAll && !deadline.expired();
    return reading;
}

} // namespace

AtSpiFrontWindow::AtSpiFrontWindow(AtSpiAccessibility& accessibility, qint32 ownPid, QObject* parent)
    : FrontWindowSource(parent), m_accessibility(accessibility), m_ownPid(ownPid)
{
    connect(&m_timer, &QTimer::timeout, this, &AtSpiFrontWindow::refresh);
}

qint32 AtSpiFrontWindow::ownProcess()
{
    return qint32(QCoreApplication::applicationPid());
}

void AtSpiFrontWindow::start(Millis interval)
{
    m_timer.start(interval);
    refresh();
}

void AtSpiFrontWindow::refresh()
{
    if (m_reading)
        return;
    m_reading = true;
    AtSpiAccessibility& accessibility = m_accessibility;
    const qint32 ownPid = m_ownPid;
    m_accessibility.run<Reading>(
        AccessibilityDeadline(readTime, requestTime), this,
        [&accessibility, ownPid](const AccessibilityDeadline& deadline) {
            const auto bus = accessibility.client();
            Reading reading = bus ? read(*bus, ownPid, deadline) : Reading{};
            reading.bus = bus;
            return reading;
        },
        [this](std::optional<Reading> reading) {
            m_reading = false;
            take(reading);
            if (reading)
                listenTo(reading->bus);
            if (std::exchange(m_readAgain, false))
                refresh();
        });
}

void AtSpiFrontWindow::take(const std::optional<Reading>& reading)
{
    std::optional<Window> front = m_front;
    if (reading && !reading->active.empty()) {
        // While toolkits catch up with a change, two windows may both say they are active: the one that was
        // in front stays until it says otherwise.
        const Found* chosen = &reading->active.front();
        for (const Found& found : reading->active)
            if (m_front && found.window.pid == m_front->pid)
                chosen = &found;
        front = chosen->window;
        m_frontNode = chosen->node;
    } else if (reading && !reading->ownIsActive && reading->heardFromAll) {
        front = std::nullopt;
        m_frontNode = {};
    }
    if (front == m_front)
        return;
    m_front = std::move(front);
    Q_EMIT changed();
}

void AtSpiFrontWindow::readSoon()
{
    if (m_reading)
        m_readAgain = true;
    else
        refresh();
}

void AtSpiFrontWindow::listenTo(const std::shared_ptr<AtSpiClient>& bus)
{
    if (!bus || m_listening.lock() == bus)
        return;
    m_listening = bus;
    const QString window = QStringLiteral("org.a11y.atspi.Event.Window");
    const QString object = QStringLiteral("org.a11y.atspi.Event.Object");
    bus->connectEvent(window, QStringLiteral("Activate"), this, SLOT(activationChanged()));
    bus->connectEvent(window, QStringLiteral("Deactivate"), this, SLOT(activationChanged()));
    bus->connectEvent(object, QStringLiteral("StateChanged"), this, SLOT(stateChanged(QDBusMessage)));
    bus->connectEvent(object, QStringLiteral("PropertyChange"), this, SLOT(propertyChanged(QDBusMessage)));
    bus->askForEvents({QStringLiteral("window:activate"), QStringLiteral("window:deactivate"),
                       QStringLiteral("object:state-changed:active"),
                       QStringLiteral("object:property-change:accessible-name")});
}

void AtSpiFrontWindow::activationChanged()
{
    readSoon();
}

void AtSpiFrontWindow::stateChanged(const QDBusMessage& event)
{
    // Some toolkits tell every change of state once anyone asks for one: only activity counts here.
    if (event.arguments().value(0).toString() == QLatin1String("active"))
        readSoon();
}

void AtSpiFrontWindow::propertyChanged(const QDBusMessage& event)
{
    // Names change all over the desktop; only the window in front's matters.
    if (event.arguments().value(0).toString() == QLatin1String("accessible-name") &&
        event.service() == m_frontNode.service && event.path() == m_frontNode.path)
        readSoon();
}
