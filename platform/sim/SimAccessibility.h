#pragma once

#include "platform/Accessibility.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <mutex>

// An element of the simulated desktop: a typed attribute map that tests fill as they like (wrong types and
// missing values included), the code its press answers, and how often it was pressed.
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

    bool trusted = true;
    int prompts = 0;
    int settingsOpened = 0;

    // The application element of pid, made on first use.
    std::shared_ptr<SimAxNode> addApplication(qint32 pid);
    // Builds a menu bar for the application of pid from the menus given.
    std::shared_ptr<SimAxNode> setMenuBar(qint32 pid, const QList<MenuItem>& menus);
    // The element built for a menu path ("File", "Save"); null when there is none.
    std::shared_ptr<SimAxNode> menuItem(qint32 pid, const QStringList& path) const;
    // A focused window with a title and, when given, a document URL.
    std::shared_ptr<SimAxNode> setFocusedWindow(qint32 pid, const std::optional<QString>& title,
                                                const std::optional<QString>& document = std::nullopt);
    // How many attribute reads were answered, for budgets.
    int reads() const { return m_reads.load(); }

    bool isTrusted() override { return trusted; }
    void promptForTrust() override { ++prompts; }
    AxElement application(qint32 pid) override;
    void setMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout) override;
    std::optional<AxValue> attribute(const AxElement& element, const QString& name) override;
    qint32 perform(const AxElement& element, const QString& action) override;
    void openSettings() override { ++settingsOpened; }

    std::optional<std::chrono::milliseconds> messagingTimeout(qint32 pid) const;

private:
    std::shared_ptr<SimAxNode> buildItem(qint32 pid, const MenuItem& item, const QStringList& parentPath);

    mutable std::mutex m_mutex;
    QHash<qint32, std::shared_ptr<SimAxNode>> m_applications;
    QHash<qint32, std::chrono::milliseconds> m_timeouts;
    QHash<QString, std::shared_ptr<SimAxNode>> m_items; // "pid/File/Save"
    std::atomic<int> m_reads{0};
};
