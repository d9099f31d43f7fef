#pragma once

#include "agents/hub/AgentLaunchers.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class Accessibility;
class KeyPoster;
class LayoutMap;
class Workspace;

// The clipboard as a delivery uses it: everything it holds, in every format, taken and put back, and a
// plain text put in its place.
class DeliveryClipboard {
public:
    using Snapshot = QList<QPair<QString, QByteArray>>; // format, data
    // The snapshot, or absent when it could not be read in time (the clipboard is then left as it is).
    using Taken = std::function<void(std::optional<Snapshot>)>;

    virtual ~DeliveryClipboard() = default;
    // Answers once, on a later turn of the loop or at once: what it holds belongs to another program.
    virtual void take(Taken done) = 0;
    virtual void putText(const QString& text) = 0;
    virtual void restore(const Snapshot& snapshot) = 0;
};

// Types a text into a desktop application as if the user had pasted it into its message box and pressed
// Return: the application is brought forward, and only while it is in front is anything typed (it is checked
// again right before the paste and before Return); text the user left in the box is never typed over; the
// user's clipboard is put back on every way out. One delivery at a time: a second one waits for the first,
// and past maxWaitingDeliveries waiting a new one fails at once, typing nothing.
class DesktopDelivery : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maxWaitingDeliveries = 8;

    using Failure = AgentLaunchers::DeliveryFailure;
    using Done = AgentLaunchers::Delivered;

    struct Timing {
        std::chrono::milliseconds check{150};
        int checks = 30;
        std::chrono::milliseconds afterNewChat{700};
        std::chrono::milliseconds afterPaste{250};
        std::chrono::milliseconds afterReturn{600};
        double settleScale = 1.0; // tests shrink the settle times
    };
    struct Parts {
        Workspace& workspace;
        KeyPoster& keys;
        Accessibility& accessibility;
        DeliveryClipboard& clipboard;
        LayoutMap& layout; // the paste and new-chat keys are found on the active layout, as every key is
    };
    struct NewChatKey {
        QString key; // a key name, as keystroke steps write them
        quint64 flags;
    };

    explicit DesktopDelivery(Parts parts, QObject* parent = nullptr);
    DesktopDelivery(Parts parts, Timing timing, QObject* parent = nullptr);

    // Into the application with that id, brought forward by opening it; a new chat first when given.
    void deliverToApp(const QString& text, const QString& bundleID, const std::optional<NewChatKey>& newChat,
                      Done done);
    // Into the web page at that address, in the browser the desktop opens it with.
    void deliverToWeb(const QString& text, const QUrl& address, Done done);
    // Into the Claude desktop app's session, reached through its link.
    void deliverToClaudeApp(const QString& text, const QString& appSession, Done done);

    // The text of the focused element of the application with that pid, if it has one; read off the main
    // loop within Accessibility::operationTime (nothing when it runs out), and handed to done on it.
    void focusedValue(qint32 pid, std::function<void(std::optional<QString>)> done);

private:
    struct Job {
        QString text;
        QString bundleID;
        std::chrono::milliseconds settle;
        std::optional<NewChatKey> newChat;
        std::function<void()> activate;
        Done done;
    };
    void enqueue(Job job);
    void startNext();
    void waitForFront(int checksLeft);
    void settled();
    void typeIt();
    void paste(const std::optional<QString>& draft);
    void paste(const std::optional<DeliveryClipboard::Snapshot>& taken);
    void pressReturn(const DeliveryClipboard::Snapshot& snapshot);
    void finish(std::optional<Failure> failure);
    std::optional<qint32> frontPid() const;
    void after(std::chrono::milliseconds wait, std::function<void()> step);
    bool press(const QString& key, quint64 flags);

    Parts m_parts;
    Timing m_timing;
    std::deque<Job> m_jobs; // the first one runs
    bool m_running = false;
};
