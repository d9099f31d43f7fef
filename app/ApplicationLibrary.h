#pragma once

// The menu-bar application lives in a shared library that the entry loads only when it is not in hook mode,
// so a hook process never maps Qt's widget and network libraries.
namespace ApplicationLibrary {

constexpr const char* fileName = "libpallisor-app.so";
constexpr const char* entrySymbol = "pallisorApplicationMain";

// Loads the library from its installed folder beside the executable's (../lib/pallisor-bridge, say), else
// from the executable's own folder, else from the build tree's ui/ folder beside it, and
// returns what its entry returns. When the library or its entry is missing: one line on standard error
// and 1.
int run(int argc, char** argv);

} // namespace ApplicationLibrary
