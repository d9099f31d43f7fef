#pragma once

#include "ui/models/PairingModel.h"
#include "ui/widgets/Widgets.h"

#include <QTimer>

#include <functional>

// The pairing window: asks for a fresh code when it comes on screen, counts it down every second, and
// withdraws it when it leaves the screen, so a code shown in a closed window can no longer pair.
class PairingWindow : public ChromeWindow {
    Q_OBJECT
public:
    static constexpr int width = 340;

    PairingWindow(Widgets::Perform perform, std::function<QDateTime()> now, QWidget* parent = nullptr);
    void setState(const UiState& state);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();

    Widgets::Perform m_perform;
    std::function<QDateTime()> m_now;
    UiState m_state;
    QLabel* m_countdown = nullptr;
    QTimer m_tick;
};
