/*
 * Answers questions about another process's menus and windows by walking its accessibility objects
 * through a shared AtSpiClient. On the menu path, menuBar finds the first node, items steps down
 * from it, and title, isEnabled, shortcut and press work on the nodes handed out. On the window
 * path, activeWindow picks the active frame, and focusedText and focusedDocument search below it
 * with findBelow. These methods take the connection from client(), which guards it with a mutex,
 * and cut the caller's deadline before asking. A failed read comes back as null, an empty list, an
 * absent value or an error code.
 */
#include "platform/linux/AtSpiAccessibility.h"

#include "base/SystemProcessRunner.h"
#include "platform/linux/MenuKeyBinding.h"

#include <QMutexLocker>

#include <atomic>
#include <deque>

namespace {

using Node = AtSpiClient::Node;
using Deadline = AccessibilityDeadline;

// How far the searches below an application look: the menu bar and the active window sit one or two
// levels down; a focused element or a document may sit deeper in the window.
constexpr int menuBarSearchDepth = 3;
constexpr int windowSearchDepth = 8;
// Counted over the whole search, not per level. Accepting a candidate costs at least one bus
// request, so this also bounds the traffic a huge tree can cause.
constexpr int searchNodeBudget = 500;

// The concrete object behind the MenuNode handles given to callers. It holds an address on the
// bus, not a copy of the object's data, so titles and states are read afresh when asked for.
class AtSpiMenuNode final : public AccessibleNode {
public:
    AtSpiMenuNode(Node node, bool isMenuOfTitledMenu = false)
        : node(std::move(node)), isMenuOfTitledMenu(isMenuOfTitledMenu)
    {
    }
    Node node;
    // The untitled menu shown under a titled menu: its items are the titled menu's own children.
    bool isMenuOfTitledMenu;
};

MenuNode wrap(Node node, bool isMenuOfTitledMenu = false)
{
    return std::make_shared<AtSpiMenuNode>(std::move(node), isMenuOfTitledMenu);
}

// Gives null for a null handle and for a node of another implementation, so callers must test the
// result. The pointer is borrowed and lasts no longer than the handle.
const AtSpiMenuNode* unwrap(const MenuNode& node)
{
    return dynamic_cast<const AtSpiMenuNode*>(node.get());
}

// An unread state set counts as the state not being set. The state must be below 64: stateFocused,
// 12, tests the mask 1 << 12, which is 4096.
bool hasState(std::optional<quint64> states, quint32 state)
{
    return states && (*states & (quint64(1) << state));
}

// Breadth-first below from, down to depth levels and at most searchNodeBudget objects: the first object
// for which accept says yes.
template <typename Accept>
std::optional<Node> findBelow(const AtSpiClient& client, const Node& from, int depth,
                              const Deadline& deadline, Accept accept)
{
    // The starting object sits at level 0 and is never offered to accept. With depth 3, objects on
    // levels 1 to 3 are tested, but those on level 3 are not expanded.
    std::deque<std::pair<Node, int>> queue{{from, 0}};
    int budget = searchNodeBudget;
    while (!queue.empty() && !deadline.expired()) {
        auto [node, level] = queue.front();
        queue.pop_front();
        if (level >= depth)
            continue;
        // An object whose children cannot be read is treated as a leaf, so one bad answer does not
        // end the search.
        for (const Node& child : client.children(node, deadline).value_or(std::vector<Node>{})) {
            if (--budget < 0)
                return std::nullopt;
            if (accept(child))
                return child;
            queue.emplace_back(child, level + 1);
        }
    }
    // Time running out, a spent budget and a finished search without a match all look the same to
    // the caller.
    return std::nullopt;
}

std::optional<MenuKeyBinding> keyBinding(const AtSpiClient& client, const Node& node,
                                         const Deadline& deadline)
{
    for (const AtSpiClient::Action& action :
         client.actions(node, deadline).value_or(std::vector<AtSpiClient::Action>{}))
        if (auto binding = MenuKeyBinding::parse(action.keyBinding))
            return binding;
    return std::nullopt;
}

// Three outcomes: absent when the actions could not be read, -1 when they were read but none is a
// press, otherwise the position doAction expects. For actions "Expand" and "Click" the result is
// 1. List order decides between several matches, not the order of the names here.
std::optional<int> pressActionIndex(const AtSpiClient& client, const Node& node, const Deadline& deadline)
{
    const auto actions = client.actions(node, deadline);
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

AtSpiAccessibility::AtSpiAccessibility(Millis longestRequest) : m_longestRequest(longestRequest) {}

AtSpiAccessibility::~AtSpiAccessibility()
{
    // Waits without a time limit, for queued work as well as running work.
    m_operations.waitForDone();
}

void AtSpiAccessibility::startOperation(std::function<void()> work)
{
    m_operations.start(std::move(work));
}

std::shared_ptr<AtSpiClient> AtSpiAccessibility::client()
{
    // Held through the lookup and the connecting too, so operations running side by side on the
    // pool cannot each open a connection. Callers get a shared pointer, which keeps their
    // connection alive even if a later call replaces m_client.
    QMutexLocker lock(&m_mutex);
    if (m_client && m_client->isConnected())
        return m_client;
    // The bus may come up after the bridge (the prompt starts it): look again on each use until it is there.
    m_client.reset();
    if (const auto address = AtSpiClient::sessionBusAddress(m_longestRequest)) {
        auto fresh = std::make_shared<AtSpiClient>(*address);
        if (fresh->isConnected())
            m_client = std::move(fresh);
    }
    return m_client;
}

bool AtSpiAccessibility::isTrusted()
{
    // The switch is read first, so no connection is attempted while accessibility is off or its
    // state cannot be read.
    return AtSpiClient::sessionEnabled(m_longestRequest).value_or(false) && client() != nullptr;
}

void AtSpiAccessibility::promptForTrust()
{
    // Asked on the main loop (a click in a window): not held up by a launcher that is slow to answer.
    AtSpiClient::requestSessionEnabled(true);
}

void AtSpiAccessibility::openSettings()
{
    // Only desktops whose settings have an accessibility page are known; elsewhere there is nothing to open.
    if (const auto settings = ProcessRunner::findOnPath(QStringLiteral("gnome-control-center")))
        SystemProcessRunner::shared().launch(*settings, {QStringLiteral("universal-access")});
}

MenuNode AtSpiAccessibility::menuBar(qint32 pid, const Deadline& whole)
{
    const auto bus = client();
    if (!bus)
        return nullptr;
    const Deadline deadline = whole.capped(m_longestRequest);
    const auto application = bus->application(pid, deadline);
    if (!application)
        return nullptr;
    const auto bar = findBelow(*bus, *application, menuBarSearchDepth, deadline, [&](const Node& candidate) {
        return bus->role(candidate, deadline) == AtSpiClient::roleMenuBar;
    });
    return bar ? wrap(*bar) : nullptr;
}

// For a menu named "File" with five children, the first call returns one node for the same object
// with the flag set, and calling again on that node returns the five. Without the flag the second
// call would wrap the object again and a caller walking down would never reach the items.
QList<MenuNode> AtSpiAccessibility::items(const MenuNode& of, const Deadline& whole)
{
    const auto* element = unwrap(of);
    const auto bus = element ? client() : nullptr;
    if (!bus)
        return {};
    const Deadline deadline = whole.capped(m_longestRequest);
    const Node& node = element->node;
    const auto children = bus->children(node, deadline);
    if (!children)
        return {};
    // Only an element with children can be a titled menu; most menu items have none, and are spared the
    // two extra requests.
    if (!element->isMenuOfTitledMenu && !children->empty() &&
        bus->role(node, deadline) == AtSpiClient::roleMenu &&
        !bus->name(node, deadline).value_or(QString()).isEmpty())
        return {wrap(node, true)};
    QList<MenuNode> items;
    items.reserve(qsizetype(children->size()));
    for (const Node& child : *children)
        items.append(wrap(child));
    return items;
}

std::optional<QString> AtSpiAccessibility::title(const MenuNode& of, const Deadline& deadline)
{
    // The untitled menu shares its object with the titled one, so asking the bus would return the
    // title a second time. It is answered as absent, without a request.
    const auto* element = unwrap(of);
    const auto bus = element && !element->isMenuOfTitledMenu ? client() : nullptr;
    return bus ? bus->name(element->node, deadline.capped(m_longestRequest)) : std::nullopt;
}

std::optional<bool> AtSpiAccessibility::isEnabled(const MenuNode& of, const Deadline& deadline)
{
    const auto* element = unwrap(of);
    const auto bus = element && !element->isMenuOfTitledMenu ? client() : nullptr;
    const auto states = bus ? bus->states(element->node, deadline.capped(m_longestRequest)) : std::nullopt;
    if (!states)
        return std::nullopt;
    // Either state is enough. Absent is kept for states that could not be read, so false does mean
    // that neither bit was set.
    return hasState(states, AtSpiClient::stateEnabled) || hasState(states, AtSpiClient::stateSensitive);
}

std::optional<MenuShortcut> AtSpiAccessibility::shortcut(const MenuNode& of, const Deadline& deadline)
{
    const auto* element = unwrap(of);
    const auto bus = element && !element->isMenuOfTitledMenu ? client() : nullptr;
    const auto binding =
        bus ? keyBinding(*bus, element->node, deadline.capped(m_longestRequest)) : std::nullopt;
    if (!binding)
        return std::nullopt;
    MenuShortcut shortcut;
    shortcut.modifierMask = binding->modifierMask;
    shortcut.character = binding->character;
    if (binding->virtualKey)
        shortcut.virtualKey = qint64(*binding->virtualKey);
    return shortcut;
}

// Returns 0 on success. Unreadable actions or a missing reply give errorCannotComplete, no
// suitable action gives errorActionUnsupported, and a refusal by the application gives
// errorFailure. After a missing reply to doAction the action may still have run.
qint32 AtSpiAccessibility::press(const MenuNode& of, const Deadline& whole)
{
    const auto* element = unwrap(of);
    if (!element || element->isMenuOfTitledMenu)
        return errorActionUnsupported;
    const auto bus = client();
    if (!bus)
        return errorCannotComplete;
    const Deadline deadline = whole.capped(m_longestRequest);
    const auto index = pressActionIndex(*bus, element->node, deadline);
    if (!index)
        return errorCannotComplete;
    if (*index < 0)
        return errorActionUnsupported;
    const auto done = bus->doAction(element->node, *index, deadline);
    if (!done)
        return errorCannotComplete;
    return *done ? 0 : errorFailure;
}

// Looks at the application's direct children and takes the first with the active state. The capped
// deadline travels in the result, so the search that follows shares it with the lookup.
std::optional<AtSpiAccessibility::Window> AtSpiAccessibility::activeWindow(qint32 pid, const Deadline& whole)
{
    auto bus = client();
    if (!bus)
        return std::nullopt;
    const Deadline deadline = whole.capped(m_longestRequest);
    const auto application = bus->application(pid, deadline);
    if (!application)
        return std::nullopt;
    for (const Node& window : bus->children(*application, deadline).value_or(std::vector<Node>{}))
        if (hasState(bus->states(window, deadline), AtSpiClient::stateActive))
            return Window{std::move(bus), window, deadline};
    return std::nullopt;
}

std::optional<QString> AtSpiAccessibility::focusedText(qint32 pid, const Deadline& whole)
{
    const auto window = activeWindow(pid, whole);
    if (!window)
        return std::nullopt;
    const AtSpiClient& bus = *window->bus;
    const auto focused =
        findBelow(bus, window->node, windowSearchDepth, window->deadline, [&](const Node& candidate) {
            return hasState(bus.states(candidate, window->deadline), AtSpiClient::stateFocused);
        });
    return focused ? bus.text(*focused, window->deadline) : std::nullopt;
}

std::optional<QString> AtSpiAccessibility::focusedDocument(qint32 pid, const Deadline& whole)
{
    const auto window = activeWindow(pid, whole);
    if (!window)
        return std::nullopt;
    const AtSpiClient& bus = *window->bus;
    const QString docURL = QStringLiteral("DocURL");
    // The frame is asked separately because findBelow does not test its starting object.
    if (auto url = bus.documentAttribute(window->node, docURL, window->deadline))
        return url;
    std::optional<QString> url;
    // The node found is ignored, since accept leaves its answer in url. Each rejected candidate
    // resets url to absent, so a search that ends without a match returns absent.
    findBelow(bus, window->node, windowSearchDepth, window->deadline, [&](const Node& candidate) {
        url = bus.documentAttribute(candidate, docURL, window->deadline);
        return url.has_value();
    });
    return url;
}
