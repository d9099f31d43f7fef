/*
 * Keeps a tree of attribute nodes per pid and answers accessibility requests from it. The builders
 * fill the trees under m_mutex; the typed queries go through read(), which checks trust, spends
 * the simulated answer time and only then locks to look the attribute up. press() takes the same
 * steps on its own. The mutex is not recursive, so a method that uses another locking method calls
 * it before taking the lock or after releasing it.
 */
#include "platform/sim/SimAccessibility.h"

#include <thread>

namespace {

// Pid 42 with the path "File", "Save" gives "42/File/Save".
QString itemKey(qint32 pid, const QStringList& path)
{
    return QString::number(pid) + QLatin1Char('/') + path.join(QLatin1Char('/'));
}

// read() matches the exact type held in an AxValue, so nodes are converted to AxElement before
// they are stored.
AxElement asElement(const std::shared_ptr<SimAxNode>& node)
{
    return std::static_pointer_cast<AccessibleNode>(node);
}

} // namespace

std::shared_ptr<SimAxNode> SimAccessibility::addApplication(qint32 pid)
{
    std::lock_guard lock(m_mutex);
    // A new pid gets a null entry here, filled just below; a known pid keeps its node and
    // attributes.
    auto& app = m_applications[pid];
    if (!app)
        app = std::make_shared<SimAxNode>();
    return app;
}

// Works depth first and enters each item in m_items without locking, so the caller must hold
// m_mutex. Siblings with the same title share a key, and menuItem() then finds the one built last.
std::shared_ptr<SimAxNode> SimAccessibility::buildItem(qint32 pid, const MenuItem& item,
                                                       const QStringList& parentPath)
{
    auto node = std::make_shared<SimAxNode>();
    const QStringList path = parentPath + QStringList{item.title};
    node->attributes[AxAttribute::title] = item.title;
    node->attributes[AxAttribute::enabled] = item.enabled;
    // A missing shortcut part gets no attribute, so reading it answers absent rather than an empty
    // value.
    if (item.cmdChar)
        node->attributes[AxAttribute::menuItemCmdChar] = *item.cmdChar;
    if (item.cmdModifiers)
        node->attributes[AxAttribute::menuItemCmdModifiers] = *item.cmdModifiers;
    if (item.cmdVirtualKey)
        node->attributes[AxAttribute::menuItemCmdVirtualKey] = *item.cmdVirtualKey;
    if (!item.items.isEmpty()) {
        auto menu = std::make_shared<SimAxNode>();
        QList<AxElement> items;
        for (const MenuItem& child : item.items)
            items.append(asElement(buildItem(pid, child, path)));
        menu->attributes[AxAttribute::children] = items;
        // The menu between an item and its children has no m_items entry, so paths go straight
        // from "File" to "Save".
        node->attributes[AxAttribute::children] = QList<AxElement>{asElement(menu)};
    }
    m_items.insert(itemKey(pid, path), node);
    return node;
}

std::shared_ptr<SimAxNode> SimAccessibility::setMenuBar(qint32 pid, const QList<MenuItem>& menus)
{
    // Must come before the lock: addApplication() takes the same mutex and would deadlock under
    // it.
    auto app = addApplication(pid);
    std::lock_guard lock(m_mutex);
    auto bar = std::make_shared<SimAxNode>();
    QList<AxElement> children;
    for (const MenuItem& menu : menus)
        children.append(asElement(buildItem(pid, menu, {})));
    bar->attributes[AxAttribute::children] = children;
    app->attributes[AxAttribute::menuBar] = asElement(bar);
    return bar;
}

std::shared_ptr<SimAxNode> SimAccessibility::menuItem(qint32 pid, const QStringList& path) const
{
    std::lock_guard lock(m_mutex);
    return m_items.value(itemKey(pid, path));
}

std::shared_ptr<SimAxNode> SimAccessibility::setFocusedWindow(qint32 pid, const std::optional<QString>& title,
                                                              const std::optional<QString>& document)
{
    auto app = addApplication(pid);
    std::lock_guard lock(m_mutex);
    auto window = std::make_shared<SimAxNode>();
    if (title)
        window->attributes[AxAttribute::title] = *title;
    if (document)
        window->attributes[AxAttribute::document] = *document;
    app->attributes[AxAttribute::focusedWindow] = asElement(window);
    return window;
}

SimAccessibility::~SimAccessibility()
{
    // Operations still running may use the mutex and the elements, so wait while all members
    // exist.
    m_operations.waitForDone();
}

void SimAccessibility::startOperation(std::function<void()> work)
{
    m_operations.start(std::move(work));
}

std::optional<std::chrono::milliseconds> SimAccessibility::messagingTimeout(qint32 pid) const
{
    std::lock_guard lock(m_mutex);
    if (!m_timeouts.contains(pid))
        return std::nullopt;
    return m_timeouts.value(pid);
}

// With answerTime 50 ms and a request wait of 200 ms it sleeps 50 and answers; with 300 ms it
// sleeps 200 and gives up. Equal times count as giving up. Callers must not hold m_mutex, or the
// sleep would block other threads.
bool SimAccessibility::answer(const Deadline& deadline)
{
    const std::chrono::milliseconds takes = answerTime.load();
    if (takes.count() == 0)
        return !deadline.expired();
    const std::chrono::milliseconds wait = deadline.requestWait();
    if (deadline.expired())
        return false;
    std::this_thread::sleep_for(std::min(takes, wait));
    return takes < wait;
}

template <typename T>
std::optional<T> SimAccessibility::read(const AccessibleNode* element, const QString& name,
                                        const Deadline& deadline)
{
    const auto* node = dynamic_cast<const SimAxNode*>(element);
    // A null element or missing trust is refused first, without spending any answer time.
    if (!node || !trusted || !answer(deadline))
        return std::nullopt;
    // Counted before the look-up, so a read that finds no attribute or one of another type still
    // counts as answered.
    ++m_reads;
    std::lock_guard lock(m_mutex);
    auto it = node->attributes.constFind(name);
    if (it == node->attributes.cend())
        return std::nullopt;
    if (const auto* typed = std::get_if<T>(&*it))
        return *typed;
    return std::nullopt;
}

MenuNode SimAccessibility::menuBar(qint32 pid, const Deadline& deadline)
{
    {
        // The wait is noted even if the read then fails, but only for a known pid. The block ends
        // the lock before applicationElement() takes it again.
        std::lock_guard lock(m_mutex);
        if (m_applications.contains(pid))
            m_timeouts.insert(pid, deadline.perRequest());
    }
    return applicationElement(pid, AxAttribute::menuBar, deadline);
}

QList<MenuNode> SimAccessibility::items(const MenuNode& node, const Deadline& deadline)
{
    QList<MenuNode> items;
    for (const AxElement& child :
         read<QList<AxElement>>(node.get(), AxAttribute::children, deadline).value_or(QList<AxElement>{}))
        items.append(child);
    return items;
}

std::optional<QString> SimAccessibility::title(const MenuNode& node, const Deadline& deadline)
{
    return read<QString>(node.get(), AxAttribute::title, deadline);
}

std::optional<bool> SimAccessibility::isEnabled(const MenuNode& node, const Deadline& deadline)
{
    return read<bool>(node.get(), AxAttribute::enabled, deadline);
}

std::optional<MenuShortcut> SimAccessibility::shortcut(const MenuNode& node, const Deadline& deadline)
{
    // The modifiers decide whether there is a shortcut. Each part is a read of its own: at 50 ms
    // per answer a full shortcut takes 150 ms, an item without modifiers 50.
    const auto mask = read<qint64>(node.get(), AxAttribute::menuItemCmdModifiers, deadline);
    if (!mask)
        return std::nullopt;
    return MenuShortcut{*mask, read<QString>(node.get(), AxAttribute::menuItemCmdChar, deadline),
                        read<qint64>(node.get(), AxAttribute::menuItemCmdVirtualKey, deadline)};
}

qint32 SimAccessibility::press(const MenuNode& element, const Deadline& deadline)
{
    auto* node = const_cast<SimAxNode*>(dynamic_cast<const SimAxNode*>(element.get()));
    if (!node || !trusted || !answer(deadline))
        return -25204; // "cannot complete"
    // Only a press that answers 0 is counted; any other pressResult is returned with presses
    // unchanged.
    std::lock_guard lock(m_mutex);
    if (node->pressResult == 0)
        ++node->presses;
    return node->pressResult;
}

AxElement SimAccessibility::applicationElement(qint32 pid, const QString& name, const Deadline& deadline)
{
    std::shared_ptr<SimAxNode> application;
    {
        // The copied pointer keeps the element alive after the lock is released. An unknown pid
        // gives null, which read() answers as absent.
        std::lock_guard lock(m_mutex);
        application = m_applications.value(pid);
    }
    return read<AxElement>(application.get(), name, deadline).value_or(nullptr);
}

std::optional<QString> SimAccessibility::focusedText(qint32 pid, const Deadline& deadline)
{
    const AxElement focused = applicationElement(pid, AxAttribute::focusedUIElement, deadline);
    return read<QString>(focused.get(), AxAttribute::value, deadline);
}

std::optional<QString> SimAccessibility::focusedDocument(qint32 pid, const Deadline& deadline)
{
    const AxElement window = applicationElement(pid, AxAttribute::focusedWindow, deadline);
    return read<QString>(window.get(), AxAttribute::document, deadline);
}
