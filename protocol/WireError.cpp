/*
 * The last branch dereferences signature() untested, because the two other causes have already
 * been ruled out.
 */
#include "protocol/WireError.h"

QString WireError::text() const
{
    if (const DecodeError* e = decoding())
        return e->text();
    if (const ProtocolError* e = unknownType())
        return QStringLiteral("Unknown message type \"%1\".").arg(e->unknownType.left(64));
    return QStringLiteral("Signature check failed: %1").arg(enumText(*signature()));
}
