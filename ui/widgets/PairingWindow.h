#pragma once

#include "ui/models/PairingModel.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Widgets.h"

#include "base/Clock.h"

#include <QTimer>

// The pairing window: asks for a fresh code when it comes on screen, counts it down every second, and
// withdraws it when it leaves the screen, so a code shown in a closed window can no longer pair.
class PairingWindow : public ChromeWindow {
    Q_OBJECT
public:
    static constexpr int width = 340;

    // The countdown reads the clock, which outlives the window.
    explicit PairingWindow(const Clock& clock, QWidget* parent = nullptr);
    void setState(const UiState& state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    const Clock& m_clock;
    UiState m_state;
    ElidedLabel* m_countdown = nullptr;
    QTimer m_tick;
};
