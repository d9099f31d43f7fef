#pragma once

#include "bridge/BridgeState.h"
#include "ui/models/ChatCatalogue.h"

#include <QList>
#include <QString>

class BridgeCommands;

using SetupTestState = BridgeState::SetupTest;

// A plain copy of everything the windows show: the bridge's state, taken whenever the status changes, and the
// few fixed facts beside it. The view-models are pure functions of it, so what each window shows is tested
// without a display.
struct UiState : BridgeState {
    struct Phone {
        QString phoneID;
        QString name;
        bool operator==(const Phone&) const = default;
    };

    QList<Phone> sessions;    // the phones connected and authenticated now, in connection order
    bool mockEnabled = false; // launched with the demo option
    QList<ChatOffer> chatCatalogue;
    QString macName;

    static UiState from(const BridgeCommands& bridge, QList<ChatOffer> chatCatalogue);
};
