/*
 * Checks how message frames are signed with a shared key and verified again: what the signature
 * covers, which time stamps are accepted and how a nonce is kept from being used twice.
 * Verification changes the signer, because accepted nonces are remembered, so most tests build a
 * signer of their own and often check how many it holds. Time is passed in with each call, which
 * lets the tests move the clock forwards and backwards without waiting. The last tests go one
 * layer up, signing whole envelopes and telling signature errors from reading errors.
 */
#include "ProbeMessage.h"
#include "ProtocolFixtures.h"

#include "base/TextCodecs.h"
#include "protocol/MessageSigner.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <limits>
#include <memory>

using namespace ProtocolFixtures;

namespace {

// Bodies that the signature vectors were computed over.
const QByteArray helloBody("{\"phoneID\":\"phone-1\",\"phoneName\":\"Ana's iPhone\",\"protocolVersion\":1}");
// A well-formed envelope whose type is not one that ProbeMessage knows. It lets a test get past
// the signature and the JSON and fail only on the kind.
const QByteArray unknownEnvelope("{\"id\":\"123E4567-E89B-12D3-A456-426614174000\",\"payload\":{},"
                                 "\"timestamp\":\"2025-03-01T09:30:00Z\",\"type\":\"probe.other\"}");
// In the bytes themselves this is "a\/b": the encoder escapes the slash, and the signature covers
// that escaped form.
const QByteArray escapedNote("\"text\":\"a\\/b\"");

} // namespace

class TestSigner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signatureVectors_data()
    {
        QTest::addColumn<QString>("nonce");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The time is signed as decimal text straight after the nonce, minus sign included. An
        // empty body adds nothing.
        QTest::newRow("empty body, negative time: signs \"N-5\"")
            << QStringLiteral("N") << qint64(-5) << QByteArray()
            << QStringLiteral("VHxFb0HoZrYKv6VeaaOxTtl0DGsvkGWIDfNoDBldAr0=");
        // "N1" with 23 and "N" with 123 both join to "N123", as there is no separator, so this row
        // and the next share one signature. digitShiftedFrameIsStale() shows what keeps that from
        // mattering.
        QTest::newRow("N1,23") << QStringLiteral("N1") << qint64(23) << QByteArray("{}")
                               << QStringLiteral("R72LcnHRNMkgDWw7TUcuPDI4+T2ZV8bZood5z3vUZz0=");
        QTest::newRow("N,123 joins to the same bytes")
            << QStringLiteral("N") << qint64(123) << QByteArray("{}")
            << QStringLiteral("R72LcnHRNMkgDWw7TUcuPDI4+T2ZV8bZood5z3vUZz0=");
        QTest::newRow("phone envelope")
            << QStringLiteral("9F1C2B3A-0000-4000-8000-00000000000A") << T << phoneEnvelope
            << QStringLiteral("8EbonhSXFcdmFACLmT6KTgje/WHal7DtAEuCH38wMiQ=");
        QTest::newRow("hello body") << QStringLiteral("11111111-2222-4333-8444-555555555555") << T
                                    << helloBody
                                    << QStringLiteral("s+vz+wMp0fvYczvhoHa26AlmSysqViwWR+WbPaZsf00=");
    }
    void signatureVectors()
    {
        QFETCH(QString, nonce);
        QFETCH(qint64, timestamp);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Signing works on a const signer because it remembers nothing; only verification records
        // nonces.
        const MessageSigner signer(testKey());
        QCOMPARE(signer.signature(body, nonce, timestamp), expected);
        // signBody() must agree with the bare signature() call, and carry the stamp and body
        // unchanged into the frame. The nonce is passed in, as a random one could not be compared
        // with a fixed value.
        const SignedFrame frame = signer.signBody(body, at(timestamp), nonce);
        QCOMPARE(frame.signature, expected);
        QCOMPARE(frame.timestampMillis, timestamp);
        QCOMPARE(frame.body, body);
    }

    void everyInputChangesTheSignature()
    {
        const MessageSigner signer(testKey());
        const QByteArray body("{\"a\":1}");
        const QString base = signer.signature(body, QStringLiteral("nonce"), T);
        // The same input gives the same signature. Without this, the inequalities that follow
        // would prove nothing.
        QCOMPARE(signer.signature(body, QStringLiteral("nonce"), T), base);
        QVERIFY(signer.signature("{\"a\":2}", QStringLiteral("nonce"), T) != base);
        // One letter changes its case, so the nonce is signed as written and not folded.
        QVERIFY(signer.signature(body, QStringLiteral("nonCe"), T) != base);
        QVERIFY(signer.signature(body, QStringLiteral("nonce"), T + 1) != base);
        QVERIFY(MessageSigner("other key").signature(body, QStringLiteral("nonce"), T) != base);
        // The signature is 32 bytes of HMAC-SHA256 in standard base64: 44 characters, of which the
        // last is padding.
        QCOMPARE(base.size(), 44);
        QVERIFY(base.endsWith(u'='));
        // An empty key is still a key, as HMAC allows.
        QCOMPARE(MessageSigner(QByteArray()).signature(body, QStringLiteral("n"), 0).size(), 44);
    }

    void freshNonceAndSecret()
    {
        const MessageSigner signer(testKey());
        // With no nonce given, each call makes a fresh one. Body and time are equal here, so the
        // nonce alone sets the two frames apart.
        const SignedFrame a = signer.signBody("x", at(T));
        const SignedFrame b = signer.signBody("x", at(T));
        QVERIFY(a.nonce != b.nonce);
        QVERIFY(TextCodecs::parseUuid(a.nonce).has_value());
        // The nonce is signed as text, so its letter case is part of the frame; new ones are
        // upper-case UUIDs.
        QCOMPARE(a.nonce, a.nonce.toUpper());
        QCOMPARE(a.timestampMillis, T);

        const QByteArray s1 = MessageSigner::generateSecret();
        const QByteArray s2 = MessageSigner::generateSecret();
        // 32 bytes match the output size of SHA-256.
        QCOMPARE(s1.size(), 32);
        QVERIFY(s1 != s2);
    }

    // Timestamps truncate to whole milliseconds; the sub-millisecond part never reaches the wire.
    void signingTimeIsTheCallersClock()
    {
        const MessageSigner signer(testKey());
        // One millisecond before the epoch stays -1 and is not clamped to 0 or taken for an
        // invalid time.
        QCOMPARE(signer.signBody({}, at(-1)).timestampMillis, qint64(-1));
        QCOMPARE(signer.signBody({}, at(0)).timestampMillis, qint64(0));
    }

    void tamperedSignaturesFail_data()
    {
        QTest::addColumn<QString>("signature");
        const QString good = QStringLiteral("8EbonhSXFcdmFACLmT6KTgje/WHal7DtAEuCH38wMiQ=");
        QTest::newRow("lower case") << good.toLower();
        QTest::newRow("padding removed") << good.chopped(1);
        QTest::newRow("trailing blank") << good + u' ';
        QTest::newRow("leading blank") << u' ' + good;
        QTest::newRow("empty") << QString();
        QTest::newRow("one character off") << QString(good).replace(0, 1, u'9');
    }
    void tamperedSignaturesFail()
    {
        QFETCH(QString, signature);
        MessageSigner signer(testKey());
        SignedFrame frame = signer.signBody("body", at(T), QStringLiteral("N"));
        frame.signature = signature;
        const auto result = signer.verifyBody(frame, at(T));
        QVERIFY(!result);
        QCOMPARE(result.error(), SignatureError::badSignature);
        // A refused frame must leave no trace, or frames with bad signatures could fill the memory
        // of nonces.
        QCOMPARE(signer.rememberedNonces(), 0);
    }

    void forgeryLeavesTheNonceUnused()
    {
        MessageSigner signer(testKey());
        const MessageSigner forger("wrong key");
        // The forger uses the same nonce as the genuine frame that follows. If the nonce were
        // recorded before the signature was checked, this call would make the genuine frame look
        // like a replay.
        const auto forged = signer.verifyBody(forger.signBody("body", at(T), QStringLiteral("N")), at(T));
        QCOMPARE(forged.error(), SignatureError::badSignature);
        const auto genuine = signer.verifyBody(signer.signBody("body", at(T), QStringLiteral("N")), at(T));
        QVERIFY(genuine);
        QCOMPARE(genuine.value(), QByteArray("body"));
    }

    // The body is returned exactly as carried, never re-encoded: key order and spacing survive.
    void bodyComesBackAsCarried()
    {
        MessageSigner signer(testKey());
        // The leading blank, the uneven spacing, "z" before "a" and the final newline would each
        // be lost if the body were parsed and written again.
        const QByteArray body(" {\"z\" : 1, \"a\":2}\n");
        const auto result = signer.verifyBody(signer.signBody(body, at(T)), at(T));
        QCOMPARE(result.value(), body);
    }

    void clockSkewBoundaries_data()
    {
        // Positive values mean that the frame is older than the verifying clock, negative ones
        // that it comes from the future.
        QTest::addColumn<qint64>("nowMinusStamp");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same time") << qint64(0) << true;
        // The window is 60 000 ms in both directions and includes its ends; one more millisecond
        // is refused.
        QTest::newRow("60 000 ms old") << qint64(60'000) << true;
        QTest::newRow("60 000 ms ahead") << qint64(-60'000) << true;
        QTest::newRow("60 001 ms old") << qint64(60'001) << false;
        QTest::newRow("60 001 ms ahead") << qint64(-60'001) << false;
        QTest::newRow("a day old") << qint64(86'400'000) << false;
    }
    void clockSkewBoundaries()
    {
        QFETCH(qint64, nowMinusStamp);
        QFETCH(bool, accepted);
        MessageSigner signer(testKey());
        const SignedFrame frame = signer.signBody("b", at(T), QStringLiteral("N"));
        const auto result = signer.verifyBody(frame, at(T + nowMinusStamp));
        QCOMPARE(result.ok(), accepted);
        if (!accepted) {
            QCOMPARE(result.error(), SignatureError::stale);
            QCOMPARE(signer.rememberedNonces(), 0); // a stale frame's nonce is not remembered
            // so the same frame still passes once the clock agrees
            QVERIFY(signer.verifyBody(frame, at(T)));
        }
    }

    // Time stamps chosen by a peer, so that now - stamp overflows, are stale, not accepted.
    void extremeStampsAreStale()
    {
        MessageSigner signer(testKey());
        for (qint64 stamp : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
            // The signature is correct for the extreme stamp, so the refusal can only come from
            // the time check.
            const QString tag = signer.signature("b", QStringLiteral("N"), stamp);
            const auto result = signer.verifyBody(SignedFrame{"b", QStringLiteral("N"), stamp, tag}, at(T));
            QCOMPARE(result.error(), SignatureError::stale);
        }
        // A null QDateTime as the clock cannot vouch for any stamp, so the frame counts as stale
        // instead of being compared with some default time.
        QCOMPARE(signer.verifyBody(signer.signBody("b", at(T)), QDateTime()).error(), SignatureError::stale);
    }

    // Moving digits between nonce and time stamp keeps the signed bytes, but the time moves tenfold.
    void digitShiftedFrameIsStale()
    {
        MessageSigner signer(testKey());
        const SignedFrame original = signer.signBody("{}", at(T), QStringLiteral("NONCE1"));
        // Moves the final "1" of "NONCE1" to the front of the digits. With a short stamp of 5,
        // "NONCE1" and 5 would become "NONCE" and 15, both joining to "NONCE15".
        const qint64 shifted = QByteArray("1" + QByteArray::number(T)).toLongLong();
        const SignedFrame moved{original.body, QStringLiteral("NONCE"), shifted, original.signature};
        // Confirms that the signature really is still valid. The refusal below is therefore the
        // work of the time window and not of the signature.
        QCOMPARE(signer.signature(moved.body, moved.nonce, moved.timestampMillis), original.signature);
        QCOMPARE(signer.verifyBody(moved, at(T)).error(), SignatureError::stale);
    }

    void replayedFrames()
    {
        MessageSigner signer(testKey());
        const SignedFrame frame = signer.signBody("b", at(T), QStringLiteral("N"));
        QVERIFY(signer.verifyBody(frame, at(T)));
        // A millisecond later the frame is still fresh and correctly signed, so only the
        // remembered nonce can stop it.
        QCOMPARE(signer.verifyBody(frame, at(T + 1)).error(), SignatureError::replay);
        QCOMPARE(signer.rememberedNonces(), 1);
        // After two minutes the nonce is forgotten, but the frame's own time stamp is then too old.
        QCOMPARE(signer.verifyBody(frame, at(T + 120'001)).error(), SignatureError::stale);
    }

    void nonceMemoryBoundary_data()
    {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<bool>("replay");
        QTest::newRow("119.999 s") << qint64(119'999) << true;
        // The memory includes its end: at exactly 120 000 ms the nonce still counts as used, and
        // one millisecond later it is free. It lasts twice the 60-second window because a frame
        // stamped 60 seconds ahead stays fresh for 120 seconds after it was accepted.
        QTest::newRow("exactly 120 s") << qint64(120'000) << true;
        QTest::newRow("120.001 s") << qint64(120'001) << false;
    }
    void nonceMemoryBoundary()
    {
        QFETCH(qint64, later);
        QFETCH(bool, replay);
        MessageSigner signer(testKey());
        QVERIFY(signer.verifyBody(signer.signBody("first", at(T), QStringLiteral("N")), at(T)));
        // A new frame that reuses the nonce, fresh by its own time stamp.
        const SignedFrame again = signer.signBody("second", at(T + later), QStringLiteral("N"));
        const auto result = signer.verifyBody(again, at(T + later));
        if (replay)
            QCOMPARE(result.error(), SignatureError::replay);
        else
            QCOMPARE(result.value(), QByteArray("second"));
        // The count is 1 either way: a refused replay adds nothing, and in the last row the
        // expired entry goes before the new one is stored.
        QCOMPARE(signer.rememberedNonces(), 1);
    }

    // An entry remembered under a later clock than the current call's is kept, not pruned.
    void laterRememberedNoncesAreKept()
    {
        MessageSigner signer(testKey());
        QVERIFY(signer.verifyBody(signer.signBody("a", at(T), QStringLiteral("A")), at(T)));
        // The clock steps back by 50 seconds. The frame stamped T is then 50 seconds ahead, still
        // inside the window, while nonce "A" was remembered at what is now a future time.
        QVERIFY(signer.verifyBody(signer.signBody("b", at(T), QStringLiteral("B")), at(T - 50'000)));
        QCOMPARE(signer.rememberedNonces(), 2);
        // The frame is stamped afresh for the earlier clock, so it cannot fail as stale and the
        // answer depends on "A" still being remembered.
        QCOMPARE(signer.verifyBody(signer.signBody("a", at(T - 50'000), QStringLiteral("A")), at(T - 50'000))
                     .error(),
                 SignatureError::replay);
    }

    // Nonces accepted under clocks that jump back and forth: each one is forgotten exactly when it is more
    // than two minutes older than the verifying clock, wherever it sits among the others.
    void noncesExpireByTheirOwnAcceptanceTime()
    {
        MessageSigner signer(testKey());
        // The order is deliberately mixed. Pruning that stopped at the first entry young enough to
        // keep would stop at T + 30 s and never reach the older T behind it.
        const QList<qint64> acceptedAt{T + 30'000, T, T + 90'000, T + 10'000, T + 60'000};
        for (qsizetype i = 0; i < acceptedAt.size(); ++i) {
            const QString nonce = QStringLiteral("N%1").arg(i);
            QVERIFY(signer.verifyBody(signer.signBody("x", at(acceptedAt[i]), nonce), at(acceptedAt[i])));
        }
        // At T + 130 s only T is more than two minutes old; T + 10 s is exactly two minutes old and kept.
        const qint64 now = T + 130'000;
        QVERIFY(signer.verifyBody(signer.signBody("y", at(now), QStringLiteral("fresh")), at(now)));
        // Five were accepted, the one from T is dropped and "fresh" is added: 5 - 1 + 1 = 5.
        QCOMPARE(signer.rememberedNonces(), 5);
        for (qsizetype i = 0; i < acceptedAt.size(); ++i) {
            // Each old nonce is tried again in a new frame stamped now, so staleness plays no part
            // and the answer shows only whether the nonce is remembered.
            const auto again =
                signer.verifyBody(signer.signBody("z", at(now), QStringLiteral("N%1").arg(i)), at(now));
            // With a memory of 120 s the limit is T + 10 s. T lies below it and is accepted again;
            // T + 10 s is not below it and stays a replay.
            if (acceptedAt[i] < now - MessageSigner::nonceMemoryMillis)
                QVERIFY2(again, qPrintable(QStringLiteral("N%1 should be forgotten").arg(i)));
            else
                QCOMPARE(again.error(), SignatureError::replay);
        }
    }

    // Nonces are remembered by a digest of their whole text: long ones that differ only in their last
    // character are two nonces, and each is a replay the second time.
    void longNoncesAreTellApartByTheirWholeText()
    {
        MessageSigner signer(testKey());
        // Long enough that shortening the nonce before taking the digest would make both texts
        // equal, since they differ only in the character appended after it.
        const QString stem(700'000, u'n');
        const SignedFrame first = signer.signBody("a", at(T), stem + u'1');
        const SignedFrame second = signer.signBody("b", at(T), stem + u'2');
        QVERIFY(signer.verifyBody(first, at(T)));
        QVERIFY(signer.verifyBody(second, at(T)));
        QCOMPARE(signer.verifyBody(first, at(T)).error(), SignatureError::replay);
        QCOMPARE(signer.verifyBody(second, at(T)).error(), SignatureError::replay);
        QCOMPARE(signer.rememberedNonces(), 2);
    }

    // Two threads verifying copies of one frame at once: exactly one gets the body, the other a replay.
    void concurrentVerificationAcceptsOnce()
    {
        constexpr int rounds = 300;
        MessageSigner signer(testKey());
        for (int round = 0; round < rounds; ++round) {
            // Each round uses a new nonce, and the clock stays at T throughout, so nothing expires
            // and the signer gathers one entry per round.
            const SignedFrame frame = signer.signBody("body " + QByteArray::number(round), at(T));
            // Both threads wait here until two permits are released together, which makes their
            // calls likely to overlap.
            QSemaphore start;
            std::atomic<int> accepted{0};
            std::atomic<int> replayed{0};
            // The frame is copied into the lambda, so each thread verifies its own copy. The
            // semaphore, the counters and the signer are shared by reference and must outlive the
            // threads.
            auto verify = [&, frame]() {
                start.acquire();
                const auto result = signer.verifyBody(frame, at(T));
                // An outcome other than the right body or a replay raises neither counter, so the
                // totals below would reveal it.
                if (result && result.value() == frame.body)
                    ++accepted;
                else if (!result && result.error() == SignatureError::replay)
                    ++replayed;
            };
            std::unique_ptr<QThread> first(QThread::create(verify));
            std::unique_ptr<QThread> second(QThread::create(verify));
            first->start();
            second->start();
            start.release(2);
            // Waiting before reading the counters makes them final. It also ensures that the
            // threads are done before the locals they refer to, and the QThread objects
            // themselves, are destroyed.
            QVERIFY(first->wait(5000));
            QVERIFY(second->wait(5000));
            QCOMPARE(accepted.load(), 1);
            QCOMPARE(replayed.load(), 1);
        }
        // One nonce per round: the losing thread added none of its own.
        QCOMPARE(signer.rememberedNonces(), rounds);
    }

    void envelopesSignedAndVerified()
    {
        MessageSigner signer(testKey());
        const Envelope<ProbeMessage> envelope{
            QUuid::createUuid(),     at(T), ProbeMessage{ProbeMessage::Kind::note, QStringLiteral("a/b")},
            QStringLiteral("agent"), {},    {}};
        const auto frame = signer.sign(envelope, at(T));
        QVERIFY(frame);
        // Shows that the text "a/b" is signed in its escaped form, so verification has to use the
        // carried bytes.
        QVERIFY(frame->body.contains(escapedNote));
        const auto back = signer.verify<ProbeMessage>(*frame, at(T));
        QVERIFY(back);
        QCOMPARE(back.value(), envelope);
        // The typed call goes through the same nonce memory as verifyBody(). Its error can hold a
        // signature error or a reading error, and signature() picks out the former.
        QCOMPARE(signer.verify<ProbeMessage>(*frame, at(T)).error().signature(), SignatureError::replay);
    }

    // A correctly signed body that is not an envelope, or names no kind, fails as reading, not signature.
    void signedGarbageIsADecodingError()
    {
        MessageSigner signer(testKey());
        // The body is signed with the right key and so passes the signature check; only then does
        // the unfinished JSON fail to read.
        const auto notJson = signer.verify<ProbeMessage>(signer.signBody("[[[", at(T)), at(T));
        QVERIFY(notJson.error().decoding());
        const auto unknownKind = signer.verify<ProbeMessage>(signer.signBody(unknownEnvelope, at(T)), at(T));
        // The unknown name is handed back with the error, so a caller can tell which type it was
        // rather than just that reading failed.
        QCOMPARE(unknownKind.error().unknownType()->unknownType, QStringLiteral("probe.other"));
    }
};

QTEST_GUILESS_MAIN(TestSigner)
#include "tst_signer.moc"
