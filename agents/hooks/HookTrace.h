#pragma once

#include <QString>

// The hook-debug trace that the hook mode and the hub write together: on while an item named "hook-debug"
// exists in the folder, appended to "hook-debug.log" there. Every error is ignored.
namespace HookTrace {

bool isOn(const QString& folder);
// A field of a trace line as written: it cannot start a line of its own or hide its end, as control
// characters (escape sequences' included) and the line and paragraph separators become blanks.
QString cleaned(QStringView text);
// Appends the line (which must end with its line feed); the callers ask isOn() first, before they make it.
void append(const QString& folder, const QString& line);

} // namespace HookTrace
