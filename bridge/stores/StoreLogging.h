#pragma once

#include <QLoggingCategory>

// The stores' reports on standard error: a damaged file moved aside, a TLS identity replaced. They name
// files and reasons, never a stored value.
Q_DECLARE_LOGGING_CATEGORY(lcStores)
