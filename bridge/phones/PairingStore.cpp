/*
 * Keeps the paired phones as one JSON list in the secret store, each phone's secret in an entry of
 * its own, and one pairing token in memory. open loads the list; pair, markSeen, rename and unpair
 * change it and write it back whole through save. signer builds a phone's MessageSigner from its
 * secret on first use and caches it, and pair and unpair keep that cache in step. The token calls
 * stand apart: pair itself does not look at the token.
 */
#include "bridge/phones/PairingStore.h"

#include "base/AtomicFile.h"

#include "base/JsonLists.h"
#include "base/JsonReader.h"
#include "base/JsonWriter.h"
#include "base/TextCodecs.h"
#include "base/UnicodeText.h"
#include "bridge/phones/LocalNetwork.h"
#include "bridge/stores/StoreLogging.h"
#include "protocol/MessageSigner.h"
#include "protocol/PairingInvite.h"

#include <QCoreApplication>
#include <QRandomGenerator>

namespace {

// Works on its own copy, so pair can build a new list without touching m_phones.
QList<PairedPhone> withoutPhone(QList<PairedPhone> phones, const QString& id)
{
    phones.removeIf([&](const PairedPhone& phone) { return phone.id == id; });
    return phones;
}

} // namespace

PairingStore::PairingStore(SecretStore& store, const Clock& clock) : m_store(store), m_clock(clock) {}

Expected<std::unique_ptr<PairingStore>, SecretStoreError> PairingStore::open(SecretStore& store,
                                                                             const Clock& clock)
{
    const auto stored = store.read(QLatin1StringView(phonesEntry));
    if (!stored)
        return Unexpected{stored.error()};
    std::unique_ptr<PairingStore> opened(new PairingStore(store, clock));
    // A missing entry means an empty list. Bytes that don't decode do not fail the open either:
    // the store starts with no phones and holds on to the bytes until a save puts them aside.
    if (stored->has_value()) {
        struct PhoneList {
            QList<PairedPhone> phones;
            static PhoneList fromJson(const JSONValue& value, const QString& path)
            {
                return {listFromJson<PairedPhone>(value, path)};
            }
        };
        auto decoded = decodeJson<PhoneList>(**stored);
        if (decoded)
            opened->m_phones = decoded.value->phones;
        else
            opened->m_unreadablePhones = **stored;
    }
    return opened;
}

QString PairingStore::secretEntry(const QString& phoneID)
{
    return QStringLiteral("phone.") + phoneID + QStringLiteral(".secret");
}

QString PairingStore::localHostName()
{
    return LocalNetwork::localHostName();
}

QStringList PairingStore::localIPv4Addresses()
{
    return LocalNetwork::localIPv4Addresses();
}

bool PairingStore::constantTimeEquals(const QString& a, const QString& b)
{
    return TextCodecs::constantTimeEquals(a.toUtf8(), b.toUtf8());
}

PairingStore::Token PairingStore::issueToken(const QDateTime& now)
{
    QByteArray bytes(tokenBytes, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    // Replaces the token issued before, so at most one can be redeemed at a time.
    m_token = Token{PairingInvite::base64URLEncoded(bytes), now.addSecs(tokenLifetimeSeconds)};
    return *m_token;
}

bool PairingStore::redeemToken(const QString& candidate, const QDateTime& now)
{
    // The end is exclusive: at expiresAt itself the token no longer counts.
    if (!m_token || !(now < m_token->expiresAt))
        return false;
    if (!constantTimeEquals(candidate, m_token->text))
        return false;
    // A match uses the token up; a mismatch has left it in place.
    m_token.reset();
    return true;
}

// Writes the list it is given and leaves m_phones alone, so pair can store a new list before
// adopting it.
Expected<Done, QString> PairingStore::save(const QList<PairedPhone>& phones)
{
    if (m_unreadablePhones) {
        // The list that couldn't be read is kept beside, never silently replaced.
        const QString aside = AtomicFile::asideName(QLatin1StringView(phonesEntry), m_clock.now());
        // This copy has to succeed first: if it fails, the entry with the unreadable bytes stays
        // as it is and they remain in memory for the next save.
        const auto kept = m_store.write(aside, *m_unreadablePhones);
        if (!kept)
            return Unexpected{kept.error().text};
        qCWarning(lcStores).noquote()
            << "The stored phone list could not be read; kept it as" << aside << "before saving a new one";
        // Once put aside, the bytes are dropped, so a later save makes no second copy even if the
        // write below fails.
        m_unreadablePhones.reset();
    }
    const auto bytes = JsonWriter::write(listToJson(phones), JsonWriter::Style::Compact);
    if (!bytes)
        return Unexpected{QCoreApplication::translate("PairingStore", "Couldn't encode the phone list.")};
    const auto written = m_store.write(QLatin1StringView(phonesEntry), *bytes);
    if (!written)
        return Unexpected{written.error().text};
    return Done{};
}

Expected<QByteArray, QString> PairingStore::pair(const QString& id, const QString& name, const QDateTime& now)
{
    const QString entry = secretEntry(id);
    // The secret stored under this id before (a phone pairing again, or one listed in a phone list kept
    // aside), put back if this pairing can't be completed. When it can't be read, it couldn't be put back
    // either, so the pairing stops before the new secret would overwrite it.
    const auto earlier = m_store.read(entry);
    if (!earlier)
        return Unexpected{earlier.error().text};
    const std::optional<QByteArray> earlierSecret = *earlier;

    const QByteArray secret = MessageSigner::generateSecret();
    // The secret goes in before the list, so the stored list doesn't name a new phone whose secret
    // is still missing.
    const auto written = m_store.write(entry, secret);
    if (!written)
        return Unexpected{written.error().text};

    // A phone pairing again replaces its old entry and moves to the end of the list.
    QList<PairedPhone> phones = withoutPhone(m_phones, id);
    phones.append(PairedPhone{id, name, now, now});
    const auto saved = save(phones);
    if (!saved) {
        // Leave no half pairing behind: no phone in memory that a later save would store, no orphan secret.
        if (earlierSecret)
            m_store.write(entry, *earlierSecret);
        else
            m_store.remove(entry);
        return Unexpected{saved.error()};
    }
    // Memory changes only after both writes succeeded. The signer must be replaced too, or signer
    // would go on returning a cached one made with the old secret.
    m_phones = std::move(phones);
    m_signers.insert_or_assign(id, std::make_shared<MessageSigner>(secret));
    return secret;
}

std::optional<PairedPhone> PairingStore::phone(const QString& id) const
{
    for (const PairedPhone& phone : m_phones)
        if (phone.id == id)
            return phone;
    return std::nullopt;
}

std::shared_ptr<MessageSigner> PairingStore::signer(const QString& id)
{
    if (const auto cached = m_signers.find(id); cached != m_signers.end())
        return cached->second;
    // A secret can be in the store for a phone that isn't listed, such as after an unreadable list
    // was put aside; it gives no signer.
    if (!phone(id))
        return nullptr;
    const auto secret = m_store.read(secretEntry(id));
    if (!secret || !secret->has_value())
        return nullptr;
    auto made = std::make_shared<MessageSigner>(**secret);
    m_signers.emplace(id, made);
    return made;
}

void PairingStore::markSeen(const QString& id, const QDateTime& at)
{
    for (PairedPhone& phone : m_phones) {
        if (phone.id == id) {
            phone.lastSeen = at;
            // If this write fails, the new time stays in memory and goes out with the next save
            // that succeeds.
            save(m_phones);
            return;
        }
    }
}

void PairingStore::rename(const QString& id, const QString& newName)
{
    for (PairedPhone& phone : m_phones) {
        if (phone.id == id) {
            phone.name = UnicodeText::firstCharacters(newName, maxNameCharacters).toString();
            save(m_phones);
            return;
        }
    }
}

Expected<Done, QString> PairingStore::unpair(const QString& id)
{
    // The secret goes first: if it can't be removed, the phone stays paired and the call can be
    // repeated. If the save at the end fails instead, the stored list may still name the phone,
    // but with its secret gone signer returns null for it.
    const auto removed = m_store.remove(secretEntry(id));
    if (!removed)
        return Unexpected{removed.error().text};
    m_phones = withoutPhone(std::move(m_phones), id);
    m_signers.erase(id);
    return save(m_phones);
}
