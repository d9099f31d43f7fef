#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

// What the bridge reads of other applications' windows and menus, and the one action it performs on them
// (a press). Elements are opaque handles; each implementation keeps its own state behind them. Every read
// that fails, or gives another type than the caller asks for, gives no value and reports nothing.
//
// Implementations must be callable from a worker thread as well as the main thread: the menu search runs
// off the main thread.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;
};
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

namespace AxAction {
inline const QString press = QStringLiteral("AXPress");
}

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // True when the bridge may read and press other applications' elements.
    virtual bool isTrusted() = 0;
    // Asks for that permission where the desktop can be asked; the answer comes later through isTrusted().
    virtual void promptForTrust() = 0;
    // The element of the application with that pid; null when there is none.
    virtual AxElement application(qint32 pid) = 0;
    // Each later request to that application gives up after timeout.
    virtual void setMessagingTimeout(const AxElement& application, std::chrono::milliseconds timeout) = 0;
    virtual std::optional<AxValue> attribute(const AxElement& element, const QString& name) = 0;
    // Performs an action; 0 on success, else the implementation's error code (shown to the user).
    virtual qint32 perform(const AxElement& element, const QString& action) = 0;
    // Opens the desktop's settings for this permission, where it has any.
    virtual void openSettings() = 0;

    // The readers every caller uses: an element, a list of children (empty on any failure), a text, a flag
    // and a number, each absent on failure or another type.
    AxElement element(const AxElement& of, const QString& name)
    {
        return of ? read<AxElement>(of, name).value_or(nullptr) : nullptr;
    }
    QList<AxElement> children(const AxElement& of)
    {
        return of ? read<QList<AxElement>>(of, AxAttribute::children).value_or(QList<AxElement>{})
                  : QList<AxElement>{};
    }
    std::optional<QString> string(const AxElement& of, const QString& name)
    {
        return read<QString>(of, name);
    }
    std::optional<bool> boolean(const AxElement& of, const QString& name) { return read<bool>(of, name); }
    std::optional<qint64> integer(const AxElement& of, const QString& name) { return read<qint64>(of, name); }

private:
    template <typename T>
    std::optional<T> read(const AxElement& of, const QString& name)
    {
        if (!of)
            return std::nullopt;
        auto value = attribute(of, name);
        if (!value)
            return std::nullopt;
        if (auto* typed = std::get_if<T>(&*value))
            return *typed;
        return std::nullopt;
    }
};
