// A desktop entry file of any content, read as the bridge reads the installed applications' entries.

#include "fuzz/FuzzCheck.h"
#include "platform/linux/DesktopEntries.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("fuzz.desktop"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    file.close();
    const auto entry = DesktopEntries::read(path, QStringLiteral("fuzz"));
    if (entry) {
        FUZZ_CHECK(entry->id == QStringLiteral("fuzz"));
        FUZZ_CHECK(entry->path == path);
    }
    return 0;
}
