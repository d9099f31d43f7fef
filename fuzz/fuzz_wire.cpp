// The phone road's reading: arbitrary bytes as a wire message (a frame's signature checked against a paired
// phone's secret), and as the body of a frame that carries a valid signature, so the envelope decoder behind
// the signer is reached too.

#include "fuzz/FuzzCheck.h"
#include "protocol/Envelope.h"
#include "protocol/MessageSigner.h"
#include "protocol/PhoneMessage.h"
#include "protocol/WireCoding.h"
#include "protocol/WireMessage.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray secret(MessageSigner::secretBytes, '\x5a');
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// A frame as it arrived: checked as it is, then its body and nonce signed with the secret, which must pass
// exactly once.
void verifyFrame(const SignedFrame& frame)
{
    MessageSigner signer(secret);
    const auto asSent = signer.verifyBody(frame, now);
    FUZZ_CHECK(!asSent || asSent.value() == frame.body);

    MessageSigner fresh(secret);
    const SignedFrame signedFrame = fresh.signBody(frame.body, now, frame.nonce);
    const auto body = fresh.verifyBody(signedFrame, now);
    FUZZ_CHECK(body && body.value() == frame.body);
    FUZZ_CHECK(!fresh.verifyBody(signedFrame, now));
    (void)WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
}

void readWireMessage(QByteArrayView bytes)
{
    const auto message = WireMessage::decode(bytes);
    if (!message)
        return;
    // What was read is written again and reads back the same.
    const auto encoded = message.value().encoded();
    FUZZ_CHECK(encoded);
    const auto again = WireMessage::decode(*encoded);
    FUZZ_CHECK(again && again.value() == message.value());
    if (const auto* frame = message.value().as<SignedFrame>())
        verifyFrame(*frame);
    if (const auto* hello = message.value().as<Hello>()) {
        MessageSigner signer(secret);
        (void)Hello::verify(*hello, signer, now);
    }
}

void readSignedBody(QByteArrayView bytes)
{
    MessageSigner signer(secret);
    const SignedFrame frame = signer.signBody(bytes.toByteArray(), now, QStringLiteral("fuzz-nonce"));
    const auto body = signer.verifyBody(frame, now);
    FUZZ_CHECK(body);
    (void)WireCoding::decoder().decode<Envelope<PhoneMessage>>(body.value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    readWireMessage(bytes);
    readSignedBody(bytes);
    return 0;
}
