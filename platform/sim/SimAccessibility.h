#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <variant>

// The simulated desktop speaks the other desktop's accessibility vocabulary inside: each element is a map
// of named attributes that tests fill as they like, wrong types and missing values included, and the typed
// reads take from it only what has the type they answer.
using AxElement = std::shared_ptr<AccessibleNode>;
using AxValue = std::variant<AxElement, QList<AxElement>, QString, bool, qint64, double>;

namespace AxAttribute {
inline const QString menuBar = QStringLiteral("AXMenuBar");
inline const QString children = QStringLiteral("AXChildren");
inline const QString title = QStringLiteral("AXTitle");
inline const QString enabled = QStringLiteral("AXEnabled");
inline const QString focusedWindow = QStringLiteral("AXFocusedWindow");
inline const QString document = QStringLiteral("AXDocument");
inline const QString focusedUIElement = QStringLiteral("AXFocusedUIElement");
inline const QString value = QStringLiteral("AXValue");
inline const QString menuItemCmdModifiers = QStringLiteral("AXMenuItemCmdModifiers");
inline const QString menuItemCmdVirtualKey = QStringLiteral("AXMenuItemCmdVirtualKey");
inline const QString menuItemCmdChar = QStringLiteral("AXMenuItemCmdChar");
} // namespace AxAttribute

// An element of the simulated desktop: its attributes, the code its press answers, and how often it was
// pressed.
class SimAxNode final : public AccessibleNode {
public:
    QMap<QString, AxValue> attributes;
    qint32 pressResult = 0;
    int presses = 0;
};

// The simulated accessibility interface: applications by pid, each with its element tree.
class SimAccessibility final : public Accessibility {
public:
    // One menu item, or a menu of the menu bar when it has items; the shape is the Mac's: a menu-bar item
    // holds one untitled menu, which holds the items, and an item with items holds a submenu the same way.
    struct MenuItem {
        QString title{};
        QList<MenuItem> items{};
        bool enabled = true;
        std::optional<QString> cmdChar{};
        std::optional<qint64> cmdModifiers{};
        std::optional<qint64> cmdVirtualKey{};
    };

    SimAccessibility() = default;
    ~SimAccessibility() override;

    bool trusted = true;
    int prompts = 0;
    int settingsOpened = 0;
    // How long each read and press takes, as an application that is slow to answer; one that would take
    // longer than its request may wait answers nothing once that wait has passed.
    std::atomic<std::chrono::milliseconds> answerTime{std::chrono::milliseconds(0)};

    // The application element of pid, made on first use.
    std::shared_ptr<SimAxNode> addApplication(qint32 pid);
    // Builds a menu bar for the application of pid from the menus given.
    std::shared_ptr<SimAxNode> setMenuBar(qint32 pid, const QList<MenuItem>& menus);
    // The element built for a menu path ("File", "Save"); null when there is none.
    std::shared_ptr<SimAxNode> menuItem(qint32 pid, const QStringList& path) const;
    // A focused window with a title and, when given, a document URL.
    std::shared_ptr<SimAxNode> setFocusedWindow(qint32 pid, const std::optional<QString>& title,
                                                const std::optional<QString>& document = std::nullopt);
    // How many reads were answered, for budgets.
    int reads() const { return m_reads.load(); }
    // The longest wait per request that the last look-up of pid's menu bar was given.
    std::optional<std::chrono::milliseconds> messagingTimeout(qint32 pid) const;

    bool isTrusted() override { return trusted; }
    void promptForTrust() override { ++prompts; }
    void openSettings() override { ++settingsOpened; }

    MenuNode menuBar(qint32 pid, const Deadline& deadline) override;
    QList<MenuNode> items(const MenuNode& node, const Deadline& deadline) override;
    std::optional<QString> title(const MenuNode& node, const Deadline& deadline) override;
    std::optional<bool> isEnabled(const MenuNode& node, const Deadline& deadline) override;
    std::optional<MenuShortcut> shortcut(const MenuNode& node, const Deadline& deadline) override;
    qint32 press(const MenuNode& node, const Deadline& deadline) override;
    std::optional<QString> focusedText(qint32 pid, const Deadline& deadline) override;
    std::optional<QString> focusedDocument(qint32 pid, const Deadline& deadline) override;

protected:
    void startOperation(std::function<void()> work) override;

private:
    std::shared_ptr<SimAxNode> buildItem(qint32 pid, const MenuItem& item, const QStringList& parentPath);
    // One attribute of an element as type T; absent when missing, of another type, or not answered in time.
    template <typename T>
    std::optional<T> read(const AccessibleNode* node, const QString& name, const Deadline& deadline);
    // An element-valued attribute of pid's application element.
    AxElement applicationElement(qint32 pid, const QString& name, const Deadline& deadline);
    // Waits answerTime, or until the request gives up; false when it gave up.
    bool answer(const Deadline& deadline);

    mutable std::mutex m_mutex;
    QHash<qint32, std::shared_ptr<SimAxNode>> m_applications;
    QHash<qint32, std::chrono::milliseconds> m_timeouts;
    QHash<QString, std::shared_ptr<SimAxNode>> m_items; // "pid/File/Save"
    std::atomic<int> m_reads{0};
    QThreadPool m_operations; // last: waited for before the elements go
};
