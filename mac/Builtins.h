#pragma once

#include <optional>

#include <QString>

// The built-in commands. Volume and mute cannot be read here yet: both answer absent, so the phone shows no
// level rather than a made-up one.
class Builtins {
public:
    std::optional<QString> defaultProjectDirectory;

    std::optional<double> currentVolume() const { return std::nullopt; }
    std::optional<bool> isMuted() const { return std::nullopt; }
};
