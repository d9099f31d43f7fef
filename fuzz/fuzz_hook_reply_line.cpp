// The line the hook mode reads back from the bridge's socket: any bytes are a reply or nothing, and a reply
// travels again as one line that reads back the same.

#include "agents/hooks/HookSocketReply.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto reply = HookSocketReply::fromLine(QByteArrayView(data, qsizetype(size)));
    if (!reply)
        return 0;
    const auto line = reply->line();
    FUZZ_CHECK(line);
    FUZZ_CHECK(line->endsWith('\n') && line->count('\n') == 1);
    FUZZ_CHECK(HookSocketReply::fromLine(QByteArrayView(*line).chopped(1)) == reply);
    return 0;
}
