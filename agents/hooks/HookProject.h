#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// The project an agent works in: its folder (the nearest one upwards holding ".git", else the working
// directory, as the hub finds it) and the name the phone shows.
struct HookProject {
    QString root;
    QString name;

    HookProject() = default;
    // Without a name: the folder's last path component, or the whole root when that is empty or "/".
    explicit HookProject(QString root, std::optional<QString> name = std::nullopt);

    bool operator==(const HookProject&) const = default;
};

inline size_t qHash(const HookProject& project, size_t seed = 0)
{
    return qHashMulti(seed, project.root, project.name);
}
