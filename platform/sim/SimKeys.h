#pragma once

#include "platform/KeyPoster.h"
#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <mutex>

// The simulated keyboard: a log of every key sent, and switches for what the real one can refuse.
class SimKeyPoster final : public KeyPoster {
public:
    struct Press {
        quint16 code = 0;
        quint64 flags = 0;
        bool operator==(const Press&) const = default;
    };

    bool available = true;
    bool failEvents = false; // events cannot be made
    QList<Press> presses;
    QList<MediaKey> mediaKeys;

    bool canPost() override { return available; }
    bool postKey(quint16 macKeyCode, quint64 flags) override;
    void postMediaKey(MediaKey key) override;
};

// Simulated keyboard layouts by name: "us" (ANSI), "de" (German, with dead keys), or none at all; and a
// layout without translation data. Counts translations, so a test sees when a cache was rebuilt.
class SimKeyboardLayout final : public KeyboardLayout {
public:
    SimKeyboardLayout();

    // Switches the active layout; absent means no layout source at all.
    void select(const std::optional<QString>& name);
    void setHasLayoutData(bool has);
    int translations() const { return m_translations.load(); }

    std::optional<Source> current() override;
    std::optional<QString> translate(quint16 macKeyCode, bool shift) override;

private:
    struct Keys {
        QHash<quint16, QString> plain;
        QHash<quint16, QString> shifted;
    };

    mutable std::mutex m_mutex;
    QHash<QString, Keys> m_layouts;
    std::optional<QString> m_active = QStringLiteral("us");
    bool m_hasLayoutData = true;
    std::atomic<int> m_translations{0};
};
