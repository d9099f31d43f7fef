#include "platform/sim/SimAccessibility.h"

namespace {

QString itemKey(qint32 pid, const QStringList& path)
{
    return QString::number(pid) + QLatin1Char('/') + path.join(QLatin1Char('/'));
}

AxElement asElement(const std::shared_ptr<SimAxNode>& node)
{
    return std::static_pointer_cast<AccessibleNode>(node);
}

} // namespace

std::shared_ptr<SimAxNode> SimAccessibility::addApplication(qint32 pid)
{
    std::lock_guard lock(m_mutex);
    auto& app = m_applications[pid];
    if (!app)
        app = std::make_shared<SimAxNode>();
    return app;
}

std::shared_ptr<SimAxNode> SimAccessibility::buildItem(qint32 pid, const MenuItem& item,
                                                       const QStringList& parentPath)
{
    auto node = std::make_shared<SimAxNode>();
    const QStringList path = parentPath + QStringList{item.title};
    node->attributes[AxAttribute::title] = item.title;
    node->attributes[AxAttribute::enabled] = item.enabled;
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
        node->attributes[AxAttribute::children] = QList<AxElement>{asElement(menu)};
    }
    m_items.insert(itemKey(pid, path), node);
    return node;
}

std::shared_ptr<SimAxNode> SimAccessibility::setMenuBar(qint32 pid, const QList<MenuItem>& menus)
{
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

AxElement SimAccessibility::application(qint32 pid)
{
    std::lock_guard lock(m_mutex);
    return asElement(m_applications.value(pid));
}

void SimAccessibility::setMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_applications.cbegin(); it != m_applications.cend(); ++it)
        if (asElement(it.value()) == application)
            m_timeouts.insert(it.key(), timeout);
}

std::optional<std::chrono::milliseconds> SimAccessibility::messagingTimeout(qint32 pid) const
{
    std::lock_guard lock(m_mutex);
    if (!m_timeouts.contains(pid))
        return std::nullopt;
    return m_timeouts.value(pid);
}

std::optional<AxValue> SimAccessibility::attribute(const AxElement& element, const QString& name)
{
    auto* node = dynamic_cast<SimAxNode*>(element.get());
    if (!node || !trusted)
        return std::nullopt;
    ++m_reads;
    std::lock_guard lock(m_mutex);
    auto it = node->attributes.constFind(name);
    if (it == node->attributes.cend())
        return std::nullopt;
    return *it;
}

qint32 SimAccessibility::perform(const AxElement& element, const QString& action)
{
    auto* node = dynamic_cast<SimAxNode*>(element.get());
    if (!node || !trusted)
        return -25204; // "cannot complete"
    if (action != AxAction::press)
        return -25206; // "action unsupported"
    std::lock_guard lock(m_mutex);
    if (node->pressResult == 0)
        ++node->presses;
    return node->pressResult;
}
