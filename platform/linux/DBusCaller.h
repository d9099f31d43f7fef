#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// Asynchronous calls on the session bus of the environment (looked up at each call) or on a given bus (a
// test's own, say), each bounded: a service that does not answer within answerWait answers with a
// time-out error, so no call ever holds the main loop.
class DBusCaller {
public:
    explicit DBusCaller(std::chrono::milliseconds answerWait) : m_answerWait(answerWait) {}
    DBusCaller(const QDBusConnection& bus, std::chrono::milliseconds answerWait)
        : m_bus(bus), m_answerWait(answerWait)
    {
    }

    QDBusConnection bus() const { return m_bus ? *m_bus : QDBusConnection::sessionBus(); }

    // Sends message and hands its reply, or the error in its place, to answered on context's thread;
    // never once context is gone.
    void call(const QDBusMessage& message, QObject* context,
              std::function<void(const QDBusPendingCall& reply)> answered) const;

private:
    std::optional<QDBusConnection> m_bus;
    std::chrono::milliseconds m_answerWait;
};
