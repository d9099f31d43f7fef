#include "platform/linux/wayland/XdgActivation.h"

#include "platform/linux/wayland/WaylandConnection.h"

#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

namespace {

// The compositor answers at once; a launch never waits long for a token it may not get.
constexpr int tokenWaitMs = 250;

void tokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    *static_cast<QByteArray*>(data) = QByteArray(token);
}

constexpr xdg_activation_token_v1_listener tokenListener{tokenDone};

} // namespace

XdgActivation::XdgActivation(WaylandConnection& wayland)
    : m_wayland(wayland),
      m_activation(static_cast<xdg_activation_v1*>(wayland.bind(xdg_activation_v1_interface, 1)))
{
}

XdgActivation::~XdgActivation()
{
    if (m_activation) {
        xdg_activation_v1_destroy(m_activation);
        m_wayland.flush();
    }
}

std::optional<QByteArray> XdgActivation::requestToken()
{
    if (!m_activation || !m_wayland.isOpen())
        return std::nullopt;
    QByteArray token; // empty until the compositor gives one
    xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
    xdg_activation_token_v1_commit(request);
    m_wayland.roundtrip(tokenWaitMs);
    // Gone before it could answer later: nothing of it outlives this call.
    xdg_activation_token_v1_destroy(request);
    m_wayland.flush();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}
