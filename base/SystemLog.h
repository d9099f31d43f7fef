#pragma once

#include <QString>

// The system's log (syslog, which the journal picks up): for what must reach the user's logs even when the
// bridge's own files can't be written.
namespace SystemLog {

void warning(const QString& text);

} // namespace SystemLog
