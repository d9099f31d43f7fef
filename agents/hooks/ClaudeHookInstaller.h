#pragma once

// The option words of the hook command, shared by the installer and the hook mode.
struct ClaudeHookInstaller {
    static constexpr const char* hookFlag = "--pallisor-hook";
    static constexpr const char* helperFlag = hookFlag;
    static constexpr const char* socketFlag = "--socket";
    static constexpr const char* agentFlag = "--agent";
};
