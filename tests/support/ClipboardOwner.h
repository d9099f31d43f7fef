#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSocketNotifier>

#include <memory>
#include <optional>

struct xcb_connection_t;

// Another program holding the X clipboard, played over a connection of its own and served on the main
// loop: it offers the targets given and sends each one's data, or, for a target without data, never
// answers at all (a hostile or hung owner).
class ClipboardOwner {
public:
    using Target = QPair<QByteArray, std::optional<QByteArray>>; // X target name, its data

    ClipboardOwner(const QByteArray& display, QList<Target> targets);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Whether it holds the clipboard (it loses it when another program takes it).
    bool isOwner() const;
    // How many requests it has left unanswered.
    int ignored() const { return m_ignored; }

private:
    void serve();
    quint32 atom(const QByteArray& name);

    xcb_connection_t* m_connection = nullptr;
    quint32 m_window = 0;
    quint32 m_clipboard = 0;
    quint32 m_targetsAtom = 0;
    QList<QPair<quint32, std::optional<QByteArray>>> m_targets;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_ignored = 0;
};
