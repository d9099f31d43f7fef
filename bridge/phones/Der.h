#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <initializer_list>

// The small DER writer the TLS certificate is built with: pure functions from values to encoded bytes.
// Lengths are definite, in the fewest bytes. Arguments outside the stated limits are programming errors
// (asserted); the certificate builder never produces them.
namespace DER {

constexpr char sequenceTag = 0x30;
constexpr char setTag = 0x31;

// One tag byte, the length, the content.
QByteArray element(char tag, const QByteArray& content);
// The encoded parts, concatenated and wrapped in one element (0x30 for SEQUENCE, 0x31 for SET).
QByteArray constructed(char tag, std::initializer_list<QByteArray> parts);
// At least two arcs, 40 × first + second at most 255; further arcs in base 128.
QByteArray objectIdentifier(std::initializer_list<quint32> arcs);
QByteArray utf8String(const QString& text);
// UTCTime "yyMMddHHmmssZ" in UTC. A time outside 1950–2049, which a two-digit year cannot hold, is written
// as GeneralizedTime "yyyyMMddHHmmssZ", as certificates do.
QByteArray utcTime(const QDateTime& time);
// Unsigned big-endian bytes as given, a 0x00 put in front when the top bit of the first is set; leading
// zero bytes are kept.
QByteArray integer(const QByteArray& bigEndian);
// A 0x00 unused-bits byte, then the bytes.
QByteArray bitString(const QByteArray& bytes);

} // namespace DER
