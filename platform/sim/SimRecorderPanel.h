#pragma once

#include "platform/RecorderPanel.h"

// The recorder panel of the simulated desktop: it keeps what it was told to show and whether it is open,
// and tests type keys into it, press its Cancel button or close it.
class SimRecorderPanel final : public RecorderPanel {
    Q_OBJECT
public:
    using RecorderPanel::RecorderPanel;

    bool isOpen = false;
    int opens = 0;
    Content content;

    void open(const Content& shown) override
    {
        isOpen = true;
        ++opens;
        content = shown;
    }
    void show(const Content& shown) override { content = shown; }
    void close() override { isOpen = false; }

    void type(quint16 macKeyCode, quint64 flags = 0) { Q_EMIT keyPressed(macKeyCode, flags); }
    // The Cancel button and the window's close button both ask to cancel.
    void pressCancel() { Q_EMIT cancelRequested(); }
    void closeByUser()
    {
        isOpen = false;
        Q_EMIT cancelRequested();
    }
};
