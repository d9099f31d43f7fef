#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// The text forms that the shared records and the wire use for identifiers, times and bytes.
namespace TextCodecs {

// 36 characters, upper-case hex, hyphens, no braces.
QString uuidText(const QUuid& id);
// Only the strict 8-4-4-4-12 shape, in either case.
std::optional<QUuid> parseUuid(QStringView text);
QUuid randomUuid();

// ISO-8601 in UTC with whole seconds: 2025-03-01T09:30:00Z. A fraction of a second is dropped.
QString isoDateText(const QDateTime& time);
// That form, also with a fraction of a second or a "+hh:mm" offset in place of "Z".
std::optional<QDateTime> parseIsoDate(QStringView text);

// Standard base64 with "=" padding, no line breaks; reading is strict (padding required, no white space).
QString base64Text(const QByteArray& bytes);
std::optional<QByteArray> parseBase64(QStringView text);

// Unpadded base64url: the pairing token and the invite.
QString base64UrlText(const QByteArray& bytes);
std::optional<QByteArray> parseBase64Url(QStringView text);

// Constant-time equality for secrets: the lengths are compared first, then every byte.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

} // namespace TextCodecs
