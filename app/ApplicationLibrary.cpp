#include "app/ApplicationLibrary.h"

#include "base/RunningExecutable.h"

#include <QFile>

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace ApplicationLibrary {

namespace {
using EntryFunction = int (*)(int, char**);
} // namespace

int run(int argc, char** argv)
{
    const std::string folder = QFile::encodeName(RunningExecutable::folder()).toStdString();
    const std::string candidates[] = {folder + "/" + PALLISOR_APP_LIBRARY_FROM_BIN + "/" + fileName,
                                      folder + "/" + fileName, folder + "/../ui/" + fileName};
    void* library = nullptr;
    std::string lastError;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        lastError = ::dlerror();
    }
    if (!library) {
        if (lastError.empty())
            std::fprintf(stderr, "pallisor-bridge: the application library %s is missing from %s\n", fileName,
                         folder.c_str());
        else
            std::fprintf(stderr, "pallisor-bridge: the application library could not be loaded: %s\n",
                         lastError.c_str());
        return 1;
    }
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(library, entrySymbol));
    if (!entry) {
        std::fprintf(stderr, "pallisor-bridge: the application library has no %s entry\n", entrySymbol);
        return 1;
    }
    return entry(argc, argv);
}

} // namespace ApplicationLibrary
