// The bridge's executable. It links Qt Core and the bridge's core code only: an agent starts it once per
// tool call in hook mode, which must be in and out in a few milliseconds. The application itself is
// loaded from its shared library only when the hook flag is absent.

#include "agents/hooks/HookInstaller.h"
#include "agents/hooks/HookMode.h"
#include "app/ApplicationLibrary.h"

#include <QStringList>

#include <csignal>
#include <cstring>

int main(int argc, char** argv)
{
    // A peer that goes away must never end the process, in either mode.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], HookInstaller::hookFlag) == 0) {
            QStringList arguments;
            arguments.reserve(argc);
            for (int j = 0; j < argc; ++j)
                arguments.append(QString::fromLocal8Bit(argv[j]));
            HookMode::run(arguments);
        }
    }
    return ApplicationLibrary::run(argc, argv);
}
