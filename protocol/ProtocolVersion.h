#pragma once

#include <QtGlobal>

// The protocol version this bridge speaks: stated in the pairing invite, the handshake records and the "v"
// entry of the service advertisement.
namespace ProtocolVersion {
inline constexpr qint64 current = 1;
} // namespace ProtocolVersion
