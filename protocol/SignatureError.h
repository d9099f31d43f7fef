#pragma once

#include "base/EnumText.h"

#include <array>

// Why a signed frame was refused. The values carry no text on purpose: a refused frame tells its sender
// only which check failed.
enum class SignatureError {
    badSignature, // not the signature this signer computes for the frame
    stale,        // the time stamp is more than a minute away from the verifier's clock
    replay,       // the nonce was already accepted within the last two minutes
};

template <>
struct EnumNames<SignatureError> {
    static constexpr std::array names{
        std::pair{SignatureError::badSignature, std::string_view("badSignature")},
        std::pair{SignatureError::stale, std::string_view("stale")},
        std::pair{SignatureError::replay, std::string_view("replay")}};
};
