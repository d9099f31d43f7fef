#pragma once

#include "platform/KeyboardLayout.h"

#include <QMutex>
#include <QObject>

struct xkb_context;
struct xkb_keymap;

class X11Connection;

// The X server's active keyboard layout through xkbcommon-x11: the keymap and group are read again whenever
// the server says the layout or group changed, and each change gives the layout a new id.
class XkbKeyboardLayout final : public QObject, public KeyboardLayout {
    Q_OBJECT
public:
    explicit XkbKeyboardLayout(X11Connection& x, QObject* parent = nullptr);
    ~XkbKeyboardLayout() override;

    std::optional<Source> current() override;
    std::optional<QString> translate(quint16 macKeyCode, bool shift) override;

private:
    void reload();

    X11Connection& m_x;
    QMutex m_mutex;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    quint32 m_group = 0;
    quint64 m_generation = 0;
};
