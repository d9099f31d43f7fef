/*
 * Puts a failed keyring call's raw status next to the translated text the user sees.
 */
#include "bridge/stores/SecretStore.h"

#include <QCoreApplication>

SecretStoreError SecretStoreError::keychain(qint32 status, const QString& systemMessage)
{
    const QString message =
        systemMessage.isEmpty() ? QCoreApplication::translate("SecretStore", "unknown") : systemMessage;
    // The system's text goes in last, so a percent marker inside it is not replaced.
    return {status,
            QCoreApplication::translate("SecretStore", "Keychain error %1: %2").arg(status).arg(message)};
}
