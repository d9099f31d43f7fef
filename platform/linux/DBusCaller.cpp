#include "platform/linux/DBusCaller.h"

#include <QDBusPendingCallWatcher>

void DBusCaller::call(const QDBusMessage& message, QObject* context,
                      std::function<void(const QDBusPendingCall& reply)> answered) const
{
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(message, int(m_answerWait.count())), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         answered(*w);
                     });
}
