/*
 * Turns a session update into the bridge message for its kind; ended leaves the switch, so the
 * function returns on every path.
 */
#include "agents/hooks/SessionUpdate.h"

#include "protocol/BridgeMessage.h"

BridgeMessage SessionUpdate::message() const
{
    switch (kind) {
    case Kind::started:
        return BridgeMessage::sessionStarted(session);
    case Kind::status:
        return BridgeMessage::sessionStatus(session);
    case Kind::completed:
        return BridgeMessage::sessionCompleted(session);
    case Kind::ended:
        break;
    }
    return BridgeMessage::sessionEnded(session);
}
