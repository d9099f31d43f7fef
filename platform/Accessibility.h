#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A menu or menu item of another application; opaque, each implementation keeps its own state behind it.
class AccessibleNode {
public:
    virtual ~AccessibleNode() = default;
};
using MenuNode = std::shared_ptr<const AccessibleNode>;

// A menu item's keyboard shortcut: the modifier mask (1 Shift, 2 Option, 4 Control, 8 no Command) and
// the key, as a character or as a virtual key code.
struct MenuShortcut {
    qint64 modifierMask = 0;
    std::optional<QString> character;
    std::optional<qint64> virtualKey;
    bool operator==(const MenuShortcut&) const = default;
};

// How long one operation on another application may take in all, and each of its requests at most: no
// request waits past the end, and once it has passed every read answers nothing at once.
class AccessibilityDeadline {
public:
    using Millis = std::chrono::milliseconds;
    AccessibilityDeadline(Millis whole, Millis perRequest) : m_end(whole.count()), m_perRequest(perRequest) {}
    // One request's worth: the whole operation is that one wait. Implicit, so a single call reads as
    // "this call, at most that long".
    template <typename Rep, typename Period>
    AccessibilityDeadline(std::chrono::duration<Rep, Period> wait)
        : AccessibilityDeadline(std::chrono::duration_cast<Millis>(wait),
                                std::chrono::duration_cast<Millis>(wait))
    {
    }

    bool expired() const { return m_end.hasExpired(); }
    Millis remaining() const { return Millis(std::max<qint64>(m_end.remainingTime(), 0)); }
    Millis perRequest() const { return m_perRequest; }
    // The same deadline with each request cut to at most cap.
    AccessibilityDeadline capped(Millis cap) const
    {
        AccessibilityDeadline copy = *this;
        copy.m_perRequest = std::min(m_perRequest, cap);
        return copy;
    }
    // What the next request may wait: the per-request wait, cut to what is left, never below 1 ms.
    Millis requestWait() const
    {
        return std::clamp(remaining(), Millis(1), std::max(m_perRequest, Millis(1)));
    }

private:
    QDeadlineTimer m_end;
    Millis m_perRequest;
};

// What the bridge reads of other applications' menus and windows, and the one thing it does to them (a
// press). The reads block on the other application, so they are made only inside an operation (run), off
// the main loop; each gives up at the operation's deadline, and every failure reads as no value.
//
// Menus keep one shape however the toolkit builds them: the menu bar's items are the titled menus (File,
// Edit); an item with a submenu holds one untitled menu, which holds that submenu's items.
class Accessibility {
public:
    using Millis = std::chrono::milliseconds;
    using Deadline = AccessibilityDeadline;

    // What one operation on another application (a menu press, a search, a read) may take in all, and
    // what it answers then, as an application that does not answer does on the other desktop.
    static constexpr Millis operationTime{2000};
    static constexpr qint32 errorCannotComplete = -25204;

    virtual ~Accessibility() = default;

    // True when the bridge may read and press other applications' elements.
    virtual bool isTrusted() = 0;
    // Asks for that permission where the desktop can be asked; the answer comes later through isTrusted().
    virtual void promptForTrust() = 0;
    // Opens the desktop's settings for this permission, where it has any.
    virtual void openSettings() = 0;

    // The menu bar of the application with that pid; null when it has none or cannot be reached.
    virtual MenuNode menuBar(qint32 pid, const Deadline& deadline) = 0;
    // A node's items, in menu order; empty when it has none or they cannot be read.
    virtual QList<MenuNode> items(const MenuNode& node, const Deadline& deadline) = 0;
    virtual std::optional<QString> title(const MenuNode& node, const Deadline& deadline) = 0;
    virtual std::optional<bool> isEnabled(const MenuNode& node, const Deadline& deadline) = 0;
    virtual std::optional<MenuShortcut> shortcut(const MenuNode& node, const Deadline& deadline) = 0;
    // Presses the item; 0 on success, else the implementation's error code (shown to the user).
    virtual qint32 press(const MenuNode& node, const Deadline& deadline) = 0;
    // The text of the focused element of the application's focused window, and the URL of the document
    // that window shows.
    virtual std::optional<QString> focusedText(qint32 pid, const Deadline& deadline) = 0;
    virtual std::optional<QString> focusedDocument(qint32 pid, const Deadline& deadline) = 0;

    // Runs work, which reads and presses through this interface, off the main loop, and hands its result to
    // done on the main loop; when the deadline passes first, done gets nothing at that moment and the
    // work's late result is dropped. Never calls done once context is gone.
    template <typename T>
    void run(const Deadline& deadline, QObject* context, std::function<T(const Deadline&)> work,
             std::function<void(std::optional<T>)> done)
    {
        struct Answer {
            std::function<void(std::optional<T>)> done;
            bool given = false;
            void give(std::optional<T> value)
            {
                if (given)
                    return;
                given = true;
                done(std::move(value));
            }
        };
        auto answer = std::make_shared<Answer>(Answer{std::move(done)});
        QTimer::singleShot(deadline.remaining(), context, [answer] { answer->give(std::nullopt); });
        QPointer<QObject> guard(context);
        startOperation([deadline, work = std::move(work), answer, guard]() mutable {
            T value = work(deadline);
            // Back on the main loop, where the guard can be read safely; the answer is let go there too. A
            // result made after the deadline was made of reads that gave up: it counts as none.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [answer = std::move(answer), guard, deadline, value = std::move(value)]() mutable {
                    if (guard)
                        answer->give(deadline.expired() ? std::nullopt : std::optional<T>(std::move(value)));
                },
                Qt::QueuedConnection);
        });
    }

protected:
    // Starts work on a thread of the implementation's own; the implementation waits for it before its
    // own members go.
    virtual void startOperation(std::function<void()> work) = 0;
};
