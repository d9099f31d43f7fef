/*
 * Tests KeychainSecretStore against a running Secret Service, which it reaches through libsecret.
 * The helpers query that service directly, so the tests can see labels and the number of items,
 * which the store's own read does not show. An item is found by its service and account
 * attributes, the account being the store's key. Each test uses its own service name to keep its
 * items apart from the others'. The last but one puts TLSIdentity and PairingStore on top and
 * opens everything twice, as over a restart.
 */
#include "base/Clock.h"
#include "bridge/phones/PairingStore.h"
#include "bridge/phones/TLSIdentity.h"
#include "bridge/stores/KeychainSecretStore.h"
#include "protocol/MessageSigner.h"

#include <QTest>

#include <libsecret/secret.h>

namespace {

// Runs use on every item with this service and account, as the Secret Service lists them.
template <typename Use>
void forEachItem(const QString& service, const QString& account, Use use)
{
    // If the service cannot be reached, use is simply not called. Callers then see no labels, or
    // false from relabel, and not an error.
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secrets) {
        g_clear_error(&error);
        return;
    }
    // Made without destroy functions, so the table owns neither keys nor values and frees none of
    // them.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // Both byte arrays need a name: the table stores bare pointers into them, which must stay
    // valid until the search is done.
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    g_hash_table_insert(attributes, gpointer("service"), gpointer(s.constData()));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(a.constData()));
    // SECRET_SEARCH_ALL asks for every match. Without it the search returns one item at most, and
    // a duplicate would go unnoticed.
    GList* items =
        secret_service_search_sync(secrets, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    for (GList* item = items; item; item = item->next)
        use(SECRET_ITEM(item->data));
    g_clear_error(&error);
    // Frees the list and drops its reference on each item, so use must not keep the pointer it
    // gets.
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
}

// Gives one label for each item, so comparing with a list of one also proves that there is no
// duplicate.
QStringList labelsOf(const QString& service, const QString& account)
{
    QStringList labels;
    forEachItem(service, account, [&](SecretItem* item) {
        // The label is a newly allocated copy, which the caller has to free.
        gchar* label = secret_item_get_label(item);
        labels.append(QString::fromUtf8(label));
        g_free(label);
    });
    return labels;
}

bool relabel(const QString& service, const QString& account, const char* label)
{
    // Stays false when no item matches, so a test that relabels nothing fails at that step.
    bool ok = false;
    forEachItem(service, account,
                [&](SecretItem* item) { ok = secret_item_set_label_sync(item, label, nullptr, nullptr); });
    return ok;
}

} // namespace

class TestKeychainSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A skip in initTestCase skips all the tests of the class, so nothing below touches a keyring
    // unless the first variable is set.
    void initTestCase()
    {
        // Only on the private bus that tests/support/with-keyring sets up: never the user's own keyring.
        if (qEnvironmentVariableIsEmpty("PALLISOR_TEST_KEYRING"))
            QSKIP("Runs only through tests/support/with-keyring.");
        // The value of this variable is itself the reason shown for the skip.
        if (!qEnvironmentVariableIsEmpty("PALLISOR_KEYRING_UNAVAILABLE"))
            QSKIP(qPrintable(qEnvironmentVariable("PALLISOR_KEYRING_UNAVAILABLE")));
    }

    void readWriteRemove()
    {
        KeychainSecretStore store(QStringLiteral("test.pallisor.roundtrip"));
        const QString key = QStringLiteral("phone.6F1C2A3B-0000-4000-8000-00000000000A.secret");
        auto missing = store.read(key);
        // error() is asked for only when the result is not ok, so a passing check does not touch
        // an error that is not there.
        QVERIFY2(missing.ok(), qPrintable(missing.ok() ? QString() : missing.error().text));
        QVERIFY(!missing->has_value());

        // The 13 bytes begin and end with zero and include some that are not valid UTF-8, so a
        // store that handled the secret as C text would cut or change it.
        const QByteArray secret("\x00\x01\xfe\xff binary \x00", 13);
        auto written = store.write(key, secret);
        QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().text));
        QCOMPARE(store.read(key).value(), std::optional<QByteArray>(secret));
        QCOMPARE(labelsOf(store.service(), key),
                 QStringList{QStringLiteral("Pallisor Bridge (") + key + u')'});

        QVERIFY(store.remove(key).ok());
        QVERIFY(!store.read(key).value().has_value());
        QVERIFY(store.remove(key).ok()); // nothing left to remove: still no error
        QVERIFY(labelsOf(store.service(), key).isEmpty());
    }

    void secondWriteChangesOnlyTheSecret()
    {
        KeychainSecretStore store(QStringLiteral("test.pallisor.update"));
        const QString key = QStringLiteral("tls.certificate");
        QVERIFY(store.write(key, "first").ok());
        // Changes the label behind the store's back. If the second write replaced the item or made
        // its label anew, this name would be lost.
        QVERIFY(relabel(store.service(), key, "Renamed by the user"));
        QVERIFY(store.write(key, "second").ok());
        QCOMPARE(store.read(key).value(), std::optional<QByteArray>("second"));
        // One item, still under the label it had: an update, not a second item.
        QCOMPARE(labelsOf(store.service(), key), QStringList{QStringLiteral("Renamed by the user")});
        QVERIFY(store.remove(key).ok());
    }

    void servicesAndKeysAreApart()
    {
        KeychainSecretStore one(QStringLiteral("test.pallisor.one"));
        KeychainSecretStore two(QStringLiteral("test.pallisor.two"));
        QVERIFY(one.write(QStringLiteral("phones"), "[1]").ok());
        QVERIFY(two.write(QStringLiteral("phones"), "[2]").ok());
        // This key begins with the other one, so a lookup by prefix would mix up the two.
        QVERIFY(one.write(QStringLiteral("phones.other"), "x").ok());
        QCOMPARE(one.read(QStringLiteral("phones")).value(), std::optional<QByteArray>("[1]"));
        QCOMPARE(two.read(QStringLiteral("phones")).value(), std::optional<QByteArray>("[2]"));
        // The same key exists under both services; removing it from one must leave the other's
        // item alone.
        QVERIFY(two.remove(QStringLiteral("phones")).ok());
        QCOMPARE(one.read(QStringLiteral("phones")).value(), std::optional<QByteArray>("[1]"));
        QVERIFY(one.remove(QStringLiteral("phones")).ok());
        QVERIFY(one.remove(QStringLiteral("phones.other")).ok());
    }

    void identityAndPairingsSurviveARestart()
    {
        ManualClock clock;
        const QString service = QStringLiteral("test.pallisor.restart");
        const QString commonName = QStringLiteral("Pallisor Bridge test");
        // Declared outside the block, as these are the only values carried from the first run to
        // the second.
        QByteArray certificate, secret;
        {
            // The block ends the first run: store, identity and pairings are destroyed at its end,
            // so the second run can get them only from the keyring.
            KeychainSecretStore store(service);
            auto identity = TLSIdentity::loadOrCreate(store, commonName, clock);
            QVERIFY2(identity, qPrintable(identity ? QString() : identity.error()));
            certificate = identity->certificateDER;
            auto pairing = PairingStore::open(store, Clock::system());
            QVERIFY(pairing);
            // pair hands back the secret that the phone would keep. It is used below to sign as
            // that phone.
            secret = pairing.value()
                         ->pair(QStringLiteral("PHONE-1"), QStringLiteral("Phone"), clock.now())
                         .value();
        }
        KeychainSecretStore store(service);
        auto identity = TLSIdentity::loadOrCreate(store, commonName, clock);
        QVERIFY(identity);
        // Equal bytes show that the second call loaded the identity and did not create another.
        QCOMPARE(identity->certificateDER, certificate);
        auto pairing = PairingStore::open(store, Clock::system());
        QVERIFY(pairing);
        QCOMPARE(pairing.value()->phones().size(), 1);
        const auto signer = pairing.value()->signer(QStringLiteral("PHONE-1"));
        QVERIFY(signer);
        // Plays the phone with the secret from the first run, while signer works with what was
        // read back. The check passes only if both hold the same secret. Signing and verifying use
        // the same clock time, so age plays no part.
        MessageSigner phone(secret);
        QVERIFY(signer->verifyBody(phone.signBody(QByteArrayLiteral("{}"), clock.now()), clock.now()));
    }

    void defaultServiceIsFixed()
    {
        // A store built without a name uses the fixed default.
        QCOMPARE(KeychainSecretStore().service(), KeychainSecretStore::defaultService());
        QVERIFY(!KeychainSecretStore::defaultService().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretStore)
#include "tst_keychainsecretstore.moc"
