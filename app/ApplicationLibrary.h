#pragma once

#include <string>
#include <vector>

// The application lives in shared libraries that the entry loads only when it is not in hook mode, so a hook
// process never maps Qt's widget and network libraries; and the windows live in one of their own, which the
// application library loads only when there is a screen or a desktop to draw for.
namespace ApplicationLibrary {

struct Library {
    const char* what; // for the message when it is missing
    const char* fileName;
    const char* entrySymbol;
};

inline constexpr Library application{"application library", "libpallisor-app.so", "pallisorApplicationMain"};
inline constexpr Library windows{"window library", "libpallisor-ui.so", "pallisorWindowsMain"};

// Loads the library from the first of the folders that holds it and returns its entry, for the caller to
// call as what it is. When the library or its entry is missing: one line on standard error and null.
void* entry(const Library& library, const std::vector<std::string>& folders);

// Runs the application library's entry, loaded from its installed folder beside the executable's
// (../lib/pallisor-bridge, say), else from the executable's own folder; 1 when it is missing.
int run(int argc, char** argv);

} // namespace ApplicationLibrary
