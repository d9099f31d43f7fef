#include "platform/linux/AtSpiAccessibility.h"

#include "base/SystemProcessRunner.h"
#include "platform/linux/MenuKeyBinding.h"

#include <QMutexLocker>

#include <atomic>
#include <deque>

namespace {

using Node = AtSpiClient::Node;
using Millis = AtSpiAccessibility::Millis;

// How far the searches below an application look: the menu bar and the active window sit one or two
// levels down; a focused element or a document may sit deeper in the window.
constexpr int menuBarSearchDepth = 3;
constexpr int windowSearchDepth = 8;
constexpr int searchNodeBudget = 500;

// What all elements of one application share: its messaging time-out.
struct ApplicationState {
    explicit ApplicationState(Millis timeout) : timeout(timeout) {}
    std::atomic<Millis> timeout;
};

class AtSpiElement final : public AccessibleNode {
public:
    AtSpiElement(Node node, std::shared_ptr<ApplicationState> application, bool isApplication = false,
                 bool isMenuOfTitledMenu = false)
        : node(std::move(node)), application(std::move(application)), isApplication(isApplication),
          isMenuOfTitledMenu(isMenuOfTitledMenu)
    {
    }
    Millis timeout() const { return application->timeout.load(); }

    Node node;
    std::shared_ptr<ApplicationState> application;
    bool isApplication;
    // The untitled menu shown under a titled menu: its children are the titled menu's own.
    bool isMenuOfTitledMenu;
};

AxElement wrap(const AtSpiElement& like, Node node, bool isMenuOfTitledMenu = false)
{
    return std::make_shared<AtSpiElement>(std::move(node), like.application, false, isMenuOfTitledMenu);
}

bool hasState(std::optional<quint64> states, quint32 state)
{
    return states && (*states & (quint64(1) << state));
}

// Breadth-first below from, down to depth levels and at most searchNodeBudget objects: the first object
// for which accept says yes.
template <typename Accept>
std::optional<Node> findBelow(const AtSpiClient& client, const Node& from, int depth, Millis timeout,
                              Accept accept)
{
    std::deque<std::pair<Node, int>> queue{{from, 0}};
    int budget = searchNodeBudget;
    while (!queue.empty()) {
        auto [node, level] = queue.front();
        queue.pop_front();
        if (level >= depth)
            continue;
        for (const Node& child : client.children(node, timeout).value_or(std::vector<Node>{})) {
            if (--budget < 0)
                return std::nullopt;
            if (accept(child))
                return child;
            queue.emplace_back(child, level + 1);
        }
    }
    return std::nullopt;
}

std::optional<MenuKeyBinding> keyBinding(const AtSpiClient& client, const Node& node, Millis timeout)
{
    for (const AtSpiClient::Action& action :
         client.actions(node, timeout).value_or(std::vector<AtSpiClient::Action>{}))
        if (auto binding = MenuKeyBinding::parse(action.keyBinding))
            return binding;
    return std::nullopt;
}

std::optional<int> pressActionIndex(const AtSpiClient& client, const Node& node, Millis timeout)
{
    const auto actions = client.actions(node, timeout);
    if (!actions)
        return std::nullopt;
    for (int index = 0; index < int(actions->size()); ++index) {
        const QString name = actions->at(index).name.toLower();
        if (name == QLatin1String("click") || name == QLatin1String("press") ||
            name == QLatin1String("activate"))
            return index;
    }
    return -1;
}

} // namespace

AtSpiAccessibility::AtSpiAccessibility(Millis defaultTimeout) : m_defaultTimeout(defaultTimeout) {}

std::shared_ptr<AtSpiClient> AtSpiAccessibility::client()
{
    QMutexLocker lock(&m_mutex);
    if (m_client && m_client->isConnected())
        return m_client;
    // The bus may come up after the bridge (the prompt starts it): look again on each use until it is there.
    m_client.reset();
    if (const auto address = AtSpiClient::sessionBusAddress(m_defaultTimeout)) {
        auto fresh = std::make_shared<AtSpiClient>(*address);
        if (fresh->isConnected())
            m_client = std::move(fresh);
    }
    return m_client;
}

bool AtSpiAccessibility::isTrusted()
{
    return AtSpiClient::sessionEnabled(m_defaultTimeout).value_or(false) && client() != nullptr;
}

void AtSpiAccessibility::promptForTrust()
{
    // Asked on the main loop (a click in a window): not held up by a launcher that is slow to answer.
    AtSpiClient::requestSessionEnabled(true);
}

AxElement AtSpiAccessibility::application(qint32 pid)
{
    const auto bus = client();
    if (!bus)
        return nullptr;
    const auto node = bus->application(pid, m_defaultTimeout);
    if (!node)
        return nullptr;
    return std::make_shared<AtSpiElement>(*node, std::make_shared<ApplicationState>(m_defaultTimeout), true);
}

void AtSpiAccessibility::setMessagingTimeout(const AxElement& application, Millis timeout)
{
    if (auto* element = dynamic_cast<AtSpiElement*>(application.get()))
        element->application->timeout = std::max(timeout, Millis(1));
}

std::optional<AxValue> AtSpiAccessibility::attribute(const AxElement& of, const QString& name)
{
    const auto* element = dynamic_cast<const AtSpiElement*>(of.get());
    const auto bus = element ? client() : nullptr;
    if (!bus)
        return std::nullopt;
    const Node& node = element->node;
    const Millis timeout = element->timeout();

    if (element->isMenuOfTitledMenu) {
        if (name != AxAttribute::children)
            return std::nullopt;
        QList<AxElement> items;
        for (const Node& child : bus->children(node, timeout).value_or(std::vector<Node>{}))
            items.append(wrap(*element, child));
        return items;
    }
    if (name == AxAttribute::children) {
        const auto children = bus->children(node, timeout);
        if (!children)
            return std::nullopt;
        // Only an element with children can be a titled menu; most menu items have none, and are spared
        // the two extra requests.
        if (!children->empty() && bus->role(node, timeout) == AtSpiClient::roleMenu &&
            !bus->name(node, timeout).value_or(QString()).isEmpty())
            return QList<AxElement>{wrap(*element, node, true)};
        QList<AxElement> elements;
        elements.reserve(qsizetype(children->size()));
        for (const Node& child : *children)
            elements.append(wrap(*element, child));
        return elements;
    }
    if (name == AxAttribute::title) {
        if (auto title = bus->name(node, timeout))
            return *title;
        return std::nullopt;
    }
    if (name == AxAttribute::enabled) {
        const auto states = bus->states(node, timeout);
        if (!states)
            return std::nullopt;
        return hasState(states, AtSpiClient::stateEnabled) || hasState(states, AtSpiClient::stateSensitive);
    }
    if (name == AxAttribute::menuBar) {
        if (!element->isApplication)
            return std::nullopt;
        const auto menuBar = findBelow(*bus, node, menuBarSearchDepth, timeout, [&](const Node& candidate) {
            return bus->role(candidate, timeout) == AtSpiClient::roleMenuBar;
        });
        if (!menuBar)
            return std::nullopt;
        return wrap(*element, *menuBar);
    }
    if (name == AxAttribute::focusedWindow) {
        if (!element->isApplication)
            return std::nullopt;
        for (const Node& window : bus->children(node, timeout).value_or(std::vector<Node>{}))
            if (hasState(bus->states(window, timeout), AtSpiClient::stateActive))
                return wrap(*element, window);
        return std::nullopt;
    }
    if (name == AxAttribute::focusedUIElement) {
        if (!element->isApplication)
            return std::nullopt;
        for (const Node& window : bus->children(node, timeout).value_or(std::vector<Node>{})) {
            if (!hasState(bus->states(window, timeout), AtSpiClient::stateActive))
                continue;
            const auto focused =
                findBelow(*bus, window, windowSearchDepth, timeout, [&](const Node& candidate) {
                    return hasState(bus->states(candidate, timeout), AtSpiClient::stateFocused);
                });
            if (focused)
                return wrap(*element, *focused);
        }
        return std::nullopt;
    }
    if (name == AxAttribute::document) {
        const QString docURL = QStringLiteral("DocURL");
        if (auto url = bus->documentAttribute(node, docURL, timeout))
            return *url;
        std::optional<QString> url;
        findBelow(*bus, node, windowSearchDepth, timeout, [&](const Node& candidate) {
            url = bus->documentAttribute(candidate, docURL, timeout);
            return url.has_value();
        });
        if (url)
            return *url;
        return std::nullopt;
    }
    if (name == AxAttribute::value) {
        if (auto text = bus->text(node, timeout))
            return *text;
        return std::nullopt;
    }
    if (name == AxAttribute::menuItemCmdModifiers || name == AxAttribute::menuItemCmdChar ||
        name == AxAttribute::menuItemCmdVirtualKey) {
        const auto binding = keyBinding(*bus, node, timeout);
        if (!binding)
            return std::nullopt;
        if (name == AxAttribute::menuItemCmdModifiers)
            return qint64(binding->modifierMask);
        if (name == AxAttribute::menuItemCmdChar && binding->character)
            return *binding->character;
        if (name == AxAttribute::menuItemCmdVirtualKey && binding->virtualKey)
            return qint64(*binding->virtualKey);
        return std::nullopt;
    }
    return std::nullopt;
}

qint32 AtSpiAccessibility::perform(const AxElement& of, const QString& action)
{
    const auto* element = dynamic_cast<const AtSpiElement*>(of.get());
    if (!element || element->isMenuOfTitledMenu || action != AxAction::press)
        return errorActionUnsupported;
    const auto bus = client();
    if (!bus)
        return errorCannotComplete;
    const auto index = pressActionIndex(*bus, element->node, element->timeout());
    if (!index)
        return errorCannotComplete;
    if (*index < 0)
        return errorActionUnsupported;
    const auto done = bus->doAction(element->node, *index, element->timeout());
    if (!done)
        return errorCannotComplete;
    return *done ? 0 : errorFailure;
}

void AtSpiAccessibility::openSettings()
{
    // Only desktops whose settings have an accessibility page are known; elsewhere there is nothing to open.
    if (const auto settings = ProcessRunner::findOnPath(QStringLiteral("gnome-control-center")))
        SystemProcessRunner::shared().launch(*settings, {QStringLiteral("universal-access")});
}
