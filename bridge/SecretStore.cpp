/*
 * Pairs a keychain status with its wording: -1 without a system message reads "Keychain error -1:
 * unknown".
 */
#include "bridge/SecretStore.h"

SecretStoreError SecretStoreError::keychain(qint32 status, const QString& systemMessage)
{
    const QString message = systemMessage.isEmpty() ? QStringLiteral("unknown") : systemMessage;
    return {status, QStringLiteral("Keychain error %1: %2").arg(status).arg(message)};
}
