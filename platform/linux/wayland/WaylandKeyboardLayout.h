#pragma once

#include "platform/KeyboardLayout.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

struct xkb_context;
struct xkb_keymap;

class WaylandConnection;

// The keyboard layout of a Wayland seat through xkbcommon: the keymap the compositor sends the seat's
// keyboard, and the layout group it says is active, read again whenever either changes. Until the seat has
// sent one (a seat with no keyboard yet), xkbcommon's default keymap stands in. The same keymap is what the
// bridge's virtual keyboard types with, so a character is found on the key that types it for the user.
class WaylandKeyboardLayout final : public QObject, public KeyboardLayout {
    Q_OBJECT
public:
    // The keymap as XKB text with the active group; the generation changes with each new keymap.
    struct Keymap {
        QByteArray text;
        quint32 group = 0;
        quint64 generation = 0;
    };

    explicit WaylandKeyboardLayout(WaylandConnection& wayland, QObject* parent = nullptr);
    ~WaylandKeyboardLayout() override;

    std::optional<Source> current() override;
    std::optional<QString> translate(quint16 macKeyCode, bool shift) override;

    Keymap keymap();

private:
    void take(const QByteArray& text);
    void setGroup(quint32 group);

    WaylandConnection& m_wayland;
    QMutex m_mutex;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    QByteArray m_text;
    quint32 m_group = 0;
    quint64 m_generation = 0;
};
