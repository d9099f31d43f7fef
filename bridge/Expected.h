#pragma once

// Expected lives below every library that reports failures as values (the hook installer included).
#include "platform/Expected.h"
