#pragma once

#include "base/JSONValue.h"
#include "model/AgentRef.h"

#include <QList>
#include <QString>

// The bridge's report on itself, sent to the phone as "bridge.health".
struct BridgeHealth {
    QString bridgeVersion; // the short version string, "0" when there is none
    bool accessibilityGranted = false;
    QList<AgentRef::Vendor> hooksInstalled; // claudeCode before codex
    qint64 uptimeSeconds = 0;               // whole seconds since the bridge started

    static BridgeHealth fromJson(const JSONValue& value, const QString& path);
    JSONValue toJson() const;
    bool operator==(const BridgeHealth&) const = default;
};
