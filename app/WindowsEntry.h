#pragma once

// The window library's entry, which the application library calls with the command line and whether it
// chose Qt's platform itself (QT_QPA_PLATFORM then names the choice, to be taken back once Qt has read it).
namespace WindowsEntry {

using Function = int (*)(int argc, char** argv, bool platformChosen);

} // namespace WindowsEntry

extern "C" int pallisorWindowsMain(int argc, char** argv, bool platformChosen);
