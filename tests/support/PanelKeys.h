#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

// A key press as the X server delivers it to a window: the Qt key, the modifiers and the X keycode (the
// key position, evdev code + 8), which is what the recorder panel reads.
inline void pressKeyIn(QWidget* window, quint32 xKeycode, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, xKeycode, 0, 0);
    QApplication::sendEvent(window, &press);
}
