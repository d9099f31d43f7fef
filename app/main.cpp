// The bridge's executable. It links Qt Core and the bridge's core code only: an agent starts it once per
// tool call in hook mode, which must be in and out in a few milliseconds. The application itself is
// loaded from its shared library only when the hook flag is absent.

#include "agents/hooks/HookInstaller.h"
#include "agents/hooks/HookMode.h"
#include "app/ApplicationLibrary.h"
#include "app/CommandLine.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    // A peer that goes away must never end the process, in either mode.
    std::signal(SIGPIPE, SIG_IGN);
    // The hook flag comes first of all: the agent waits on hook mode for every tool call.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], HookInstaller::hookFlag) == 0)
            HookMode::run(argumentList(argc, argv));
    }
    // The usage, the version and a wrong command line end here, before the application is loaded.
    if (const auto exit = CommandLine::check(argumentList(argc, argv))) {
        std::fwrite(exit->out.constData(), 1, size_t(exit->out.size()), stdout);
        std::fwrite(exit->err.constData(), 1, size_t(exit->err.size()), stderr);
        return exit->code;
    }
    return ApplicationLibrary::run(argc, argv);
}
