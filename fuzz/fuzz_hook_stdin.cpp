// The hook mode's standard input: whatever the agent writes, the mode either declines it or sends the
// bridge exactly one line that the bridge reads back as the same event.

#include "agents/hooks/HookInput.h"
#include "agents/hooks/HookInstaller.h"
#include "agents/hooks/HookMode.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList arguments{QStringLiteral("pallisor-bridge"),
                                       QLatin1String(HookInstaller::hookFlag),
                                       QLatin1String(HookInstaller::agentFlag), QStringLiteral("codex")};
    const QByteArrayView input(data, qsizetype(size));
    const auto request = HookMode::prepareRequest(input, arguments, QStringLiteral("/dev/pts/7"));
    if (!request)
        return 0;
    FUZZ_CHECK(request->line.endsWith('\n'));
    FUZZ_CHECK(request->line.count('\n') == 1);
    FUZZ_CHECK(request->waitSeconds > 0);

    const auto sent = HookInput::decode(input);
    const auto received = HookInput::decode(QByteArrayView(request->line).chopped(1));
    FUZZ_CHECK(sent && received);
    FUZZ_CHECK(received.value->sessionID == sent.value->sessionID);
    FUZZ_CHECK(received.value->hookEventName == sent.value->hookEventName);
    FUZZ_CHECK(received.value->cwd == sent.value->cwd);
    FUZZ_CHECK(received.value->toolInput == sent.value->toolInput);
    FUZZ_CHECK(received.value->isCodex());
    return 0;
}
