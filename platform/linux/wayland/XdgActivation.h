#pragma once

#include <QByteArray>

#include <optional>

struct xdg_activation_v1;

class WaylandConnection;

// Activation tokens from the compositor (xdg_activation_v1). A program the bridge starts hands its token to
// the compositor with its first window (it finds it in XDG_ACTIVATION_TOKEN), which lets that window come to
// the front where focus stealing is otherwise prevented. Compositors without the protocol give none.
class XdgActivation {
public:
    explicit XdgActivation(WaylandConnection& wayland);
    ~XdgActivation();
    XdgActivation(const XdgActivation&) = delete;
    XdgActivation& operator=(const XdgActivation&) = delete;

    // A new token, waited for a short while; absent when the compositor gives none.
    std::optional<QByteArray> requestToken();

private:
    WaylandConnection& m_wayland;
    xdg_activation_v1* m_activation = nullptr;
};
