#include "agents/hooks/HookTrace.h"

#include "base/AtomicFile.h"

#include <QFile>

#include <sys/stat.h>

namespace HookTrace {

bool isOn(const QString& folder)
{
    struct stat item {};
    return ::lstat(QFile::encodeName(folder + QStringLiteral("/hook-debug")).constData(), &item) == 0;
}

QString cleaned(QStringView text)
{
    QString field = text.toString();
    for (QChar& c : field)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            c = u' ';
    return field;
}

void append(const QString& folder, const QString& line)
{
    AtomicFile::append(folder + QStringLiteral("/hook-debug.log"), line.toUtf8(), 0600);
}

} // namespace HookTrace
