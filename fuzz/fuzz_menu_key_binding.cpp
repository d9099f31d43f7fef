// A menu item's shortcut text as any application may announce it on the accessibility bus.

#include "fuzz/FuzzCheck.h"
#include "platform/linux/MenuKeyBinding.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto binding =
        MenuKeyBinding::parse(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!binding)
        return 0;
    FUZZ_CHECK(binding->modifierMask >= 0 && binding->modifierMask <= 15);
    // A key is either a character or a named key, never both or neither.
    FUZZ_CHECK(binding->character.has_value() != binding->virtualKey.has_value());
    FUZZ_CHECK(!binding->character || !binding->character->isEmpty());
    return 0;
}
