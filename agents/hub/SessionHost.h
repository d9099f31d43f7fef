#pragma once

#include <QString>

#include <optional>

// Where an agent session runs, as its hook events told: the revealer brings that place forward.
struct SessionHost {
    std::optional<QString> bundleID;    // the application hosting the agent (terminal or editor)
    std::optional<QString> termProgram; // TERM_PROGRAM as the agent saw it
    std::optional<QString> tty;         // the agent's controlling terminal
    std::optional<QString> appSession;  // the session's id inside the Claude desktop app
    std::optional<QString> cwd;
    bool desktop = false; // runs inside the Claude desktop app

    bool operator==(const SessionHost&) const = default;
};
