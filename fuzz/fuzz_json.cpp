// The JSON reader on arbitrary bytes: it must answer every input without crashing, and whatever it accepts
// must come out of the writer in a form that reads back to the same document.

#include "base/JsonParser.h"
#include "base/JsonWriter.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto document = JsonParser::parse(QByteArrayView(data, qsizetype(size)));
    if (!document)
        return 0;
    for (const auto style :
         {JsonWriter::Style::Wire, JsonWriter::Style::Compact, JsonWriter::Style::Pretty}) {
        const auto written = JsonWriter::write(*document, style);
        FUZZ_CHECK(written);
        const auto reread = JsonParser::parse(*written);
        FUZZ_CHECK(reread);
        FUZZ_CHECK(JsonWriter::write(*reread, style) == written);
    }
    return 0;
}
