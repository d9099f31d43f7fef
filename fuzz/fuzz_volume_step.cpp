// The argument of the volume builtin ("volume:+5"), as a profile or a phone may write it.

#include "actions/Builtins.h"
#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto step =
        Builtins::parseVolumeStep(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    FUZZ_CHECK(!step || std::isfinite(*step));
    return 0;
}
