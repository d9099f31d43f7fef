#pragma once

#include "base/Clock.h"
#include "base/Expected.h"
#include "bridge/phones/PairedPhone.h"
#include "bridge/stores/SecretStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class MessageSigner;

// Which phones are paired with this computer, each one's pairing secret and signer, and the one
// outstanding pairing token of the QR invite. What lasts lives in the secret store: the phone list under
// "phones", each secret under "phone.<id>.secret" (a store key, never a file name). Used on the main thread
// only.
class PairingStore {
public:
    static constexpr auto phonesEntry = "phones";
    static constexpr int tokenBytes = 24; // 32 base64url characters
    static constexpr qint64 tokenLifetimeSeconds = 300;
    static constexpr qsizetype maxNameCharacters = 40; // for a rename; pairing keeps any length

    struct Token {
        QString text; // a secret: never logged
        QDateTime expiresAt;
        bool operator==(const Token&) const = default;
    };

    // Opens the store: fails only when the secret store can't read the phone list. A list that doesn't
    // decode opens as empty; it is kept aside in the secret store ("phones.unreadable-<time>") before the
    // first save replaces it.
    static Expected<std::unique_ptr<PairingStore>, SecretStoreError> open(SecretStore& store,
                                                                          const Clock& clock);

    static QString secretEntry(const QString& phoneID);

    // The invite's facts about this computer.
    static QString localHostName();
    static QStringList localIPv4Addresses();

    // Equal texts, compared over every byte whatever they hold (lengths first).
    static bool constantTimeEquals(const QString& a, const QString& b);

    // A new token valid for 300 seconds from now; an earlier one stops working at once.
    Token issueToken(const QDateTime& now);
    // True once for the outstanding token before its expiry. A wrong candidate leaves the token usable;
    // an expired one stays until replaced or cleared, never accepted.
    bool redeemToken(const QString& candidate, const QDateTime& now);
    const std::optional<Token>& token() const { return m_token; }
    void clearToken() { m_token.reset(); }

    // Pairs (or pairs again) the phone and returns its new pairing secret. All or nothing: when the secret or
    // the list can't be stored, or a secret stored earlier under the id can't be read to be put back, the
    // failure's text comes back and neither memory nor the store keeps the new pairing (a phone that pairs
    // again keeps its earlier secret).
    Expected<QByteArray, QString> pair(const QString& id, const QString& name, const QDateTime& now);

    const QList<PairedPhone>& phones() const { return m_phones; }
    std::optional<PairedPhone> phone(const QString& id) const;

    // The phone's signer, made from its stored secret at the first call and kept. Nothing when the phone
    // isn't paired or its secret can't be read (a later call tries the store again).
    std::shared_ptr<MessageSigner> signer(const QString& id);

    // Bookkeeping: a failure to save is dropped.
    void markSeen(const QString& id, const QDateTime& at);
    void rename(const QString& id, const QString& newName);

    // Deletes the phone's secret, then forgets the phone and saves the list. When the secret can't be deleted
    // nothing changes; a failure to save the list is reported with the phone already gone.
    Expected<Done, QString> unpair(const QString& id);

private:
    PairingStore(SecretStore& store, const Clock& clock);
    Expected<Done, QString> save(const QList<PairedPhone>& phones);

    SecretStore& m_store;
    const Clock& m_clock;        // names what is kept aside
    QList<PairedPhone> m_phones; // in the order of (last) pairing
    std::map<QString, std::shared_ptr<MessageSigner>> m_signers;
    std::optional<Token> m_token;
    // An undecodable stored list, kept aside at the first save.
    std::optional<QByteArray> m_unreadablePhones;
};
