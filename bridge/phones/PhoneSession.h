#pragma once

#include "bridge/phones/PeerConnection.h"
#include "model/MacContext.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

// One authenticated phone connection. A session is known by its connection's id.
struct PhoneSession {
    QPointer<PeerConnection> connection; // peers delete themselves once closed
    QUuid connectionID;
    QString phoneID;
    QString name;
    QDateTime connectedAt;
    QDateTime lastSeen;
    std::optional<QString> pinnedProfileID; // absent: the session follows the frontmost application
    std::optional<MacContext> lastSentContext;
};
