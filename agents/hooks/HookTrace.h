#pragma once

#include <QString>

// The hook-debug trace that the hook mode and the hub write together: on while an item named "hook-debug"
// exists in the folder, appended to "hook-debug.log" there. Every error is ignored.
namespace HookTrace {

bool isOn(const QString& folder);
// Appends the line (which must end with its line feed); the callers ask isOn() first, before they make it.
void append(const QString& folder, const QString& line);

} // namespace HookTrace
