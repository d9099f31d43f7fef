#pragma once

#include "agents/hub/DesktopDelivery.h"

// The desktop's clipboard for deliveries, through Qt's: every format of what it holds is taken and put back.
class SystemClipboard final : public DeliveryClipboard {
public:
    Snapshot take() override;
    void putText(const QString& text) override;
    void restore(const Snapshot& snapshot) override;
};
