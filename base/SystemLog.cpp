#include "base/SystemLog.h"

#include <syslog.h>

namespace SystemLog {

void warning(const QString& text)
{
    // "%s", so nothing in the text is read as a format.
    syslog(LOG_USER | LOG_WARNING, "%s", text.toUtf8().constData());
}

} // namespace SystemLog
