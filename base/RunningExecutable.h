#pragma once

#include <QString>

// The absolute path of the running executable, from /proc/self/exe. The hook command written into the
// agents' settings names it, never a relative argv[0]; the entry finds the application library beside it.
namespace RunningExecutable {

// Empty only when /proc is not mounted.
QString path();
// The folder that holds it ("." when the path is unknown).
QString folder();

} // namespace RunningExecutable
