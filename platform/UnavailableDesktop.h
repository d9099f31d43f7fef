#pragma once

#include "platform/Desktop.h"

#include <memory>

// A desktop with nothing to control (no display, a headless machine): keys can't be sent, no application
// is in front, there is no sound output, and openings answer with the reason. Child processes still run.
class UnavailableDesktop final : public Desktop {
public:
    UnavailableDesktop();
    ~UnavailableDesktop() override;

    Accessibility& accessibility() override;
    KeyPoster& keys() override;
    KeyboardLayout& layout() override;
    Workspace& workspace() override;
    AudioOutput& audio() override;
    MediaPlayers& mediaPlayers() override;
    DesktopSession& session() override;
    ProcessRunner& processes() override;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
