#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The small floating window in which the user types a new shortcut for a phone key: it shows what the
// recorder has captured and hands every key pressed in it back, in the bridge's key space (a Mac virtual
// key code and Mac modifier flags). While it is open it takes the whole keyboard, so that no key pressed
// there reaches another window or one of the bridge's own shortcuts.
class RecorderPanel : public QObject {
    Q_OBJECT
public:
    // What the panel shows.
    struct Content {
        QString profileName;
        std::optional<QString> display; // the captured shortcut, absent until one is pressed
        std::optional<QString> title;   // the menu item that the shortcut triggers, when known
        bool operator==(const Content&) const = default;
    };

    using QObject::QObject;

    // Opens the panel centred and in front, with the keyboard.
    virtual void open(const Content& content) = 0;
    virtual void show(const Content& content) = 0;
    // Closes it without a cancelRequested().
    virtual void close() = 0;

Q_SIGNALS:
    void keyPressed(quint16 macKeyCode, quint64 flags);
    // The user pressed Cancel or closed the window.
    void cancelRequested();
};
