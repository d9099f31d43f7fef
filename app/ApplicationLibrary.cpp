#include "app/ApplicationLibrary.h"

#include "base/RunningExecutable.h"

#include <QFile>

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace ApplicationLibrary {

namespace {
using EntryFunction = int (*)(int, char**);
} // namespace

void* entry(const Library& wanted, const std::vector<std::string>& folders)
{
    void* library = nullptr;
    std::string lastError;
    for (const std::string& folder : folders) {
        const std::string candidate = folder + "/" + wanted.fileName;
        if (::access(candidate.c_str(), F_OK) != 0)
            continue;
        library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library)
            break;
        lastError = ::dlerror();
    }
    if (!library) {
        if (lastError.empty())
            std::fprintf(stderr, "pallisor-bridge: the %s %s is missing from %s\n", wanted.what,
                         wanted.fileName, folders.empty() ? "" : folders.front().c_str());
        else
            std::fprintf(stderr, "pallisor-bridge: the %s could not be loaded: %s\n", wanted.what,
                         lastError.c_str());
        return nullptr;
    }
    void* found = ::dlsym(library, wanted.entrySymbol);
    if (!found)
        std::fprintf(stderr, "pallisor-bridge: the %s has no %s entry\n", wanted.what, wanted.entrySymbol);
    return found;
}

int run(int argc, char** argv)
{
    const std::string folder = QFile::encodeName(RunningExecutable::folder()).toStdString();
    auto main = reinterpret_cast<EntryFunction>(
        entry(application, {folder + "/" + PALLISOR_APP_LIBRARY_FROM_BIN, folder}));
    return main ? main(argc, argv) : 1;
}

} // namespace ApplicationLibrary
