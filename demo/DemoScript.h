#pragma once

#include "protocol/BridgeMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// A timed script of phone messages for the demo mode.
struct DemoScript {
    struct Step {
        double delay = 0; // seconds before the step's message
        std::function<BridgeMessage(const QDateTime&)> make;
    };

    QString name;
    QList<Step> steps;
    bool loops = false;
};
