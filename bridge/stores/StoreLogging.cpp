/*
 * Gives lcStores its single definition, under the name Qt's logging rules filter by.
 */
#include "bridge/stores/StoreLogging.h"

Q_LOGGING_CATEGORY(lcStores, "pallisor.stores")
