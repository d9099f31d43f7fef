/*
 * Stores each secret as a Secret Service item through libsecret, found by the pair of service name
 * and key, the key serving as the account. The calls are synchronous, so the calling thread blocks
 * until the service answers. read() and remove() use the one-call password functions, while
 * write() searches first so that it can update existing items in place. Failures arrive as a
 * GError, which failure() converts and frees.
 */
#include "bridge/stores/KeychainSecretStore.h"

#include <libsecret/secret.h>

namespace {

constexpr auto applicationIdentifier = "app.pallisor.bridge";
constexpr auto valueContentType = "application/octet-stream";
// A failure that carries no GError (a call that returned nothing without saying why).
constexpr qint32 unknownStatus = -1;

// Generic-password items: matched by service and account only, whoever made them, so the schema name
// takes no part in the lookup.
const SecretSchema* schema()
{
    // Built once, on first use, and never destroyed before exit, so the pointer handed to
    // libsecret stays valid. The braces zero the unused attribute slots, and the first slot with a
    // null name ends the list.
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = "app.pallisor.bridge.Secret";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &instance;
}

// Takes ownership of the error: code and message are copied out before it is freed, so the caller
// must not use the pointer afterwards. A null error becomes unknownStatus with an empty message.
SecretStoreError failure(GError* error)
{
    if (!error)
        return SecretStoreError::keychain(unknownStatus, {});
    auto result = SecretStoreError::keychain(error->code, QString::fromUtf8(error->message));
    g_error_free(error);
    return result;
}

// Holds the UTF-8 bytes whose raw pointers go into the C calls, so an instance must outlive the
// call it is used in.
struct Attributes {
    QByteArray service;
    QByteArray account;
    // The caller owns the returned table and must unref it. The closing nullptr ends the variadic
    // list of name and value pairs.
    GHashTable* table() const
    {
        return secret_attributes_build(schema(), "service", service.constData(), "account",
                                       account.constData(), nullptr);
    }
};

} // namespace

QString KeychainSecretStore::defaultService()
{
    return QString::fromLatin1(applicationIdentifier);
}

QString KeychainSecretStore::labelFor(const QString& key)
{
    return QStringLiteral("Pallisor Bridge (") + key + u')';
}

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

SecretStore::Result<std::optional<QByteArray>> KeychainSecretStore::read(const QString& key)
{
    const Attributes attributes{m_service.toUtf8(), key.toUtf8()};
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
                                                            attributes.service.constData(), "account",
                                                            attributes.account.constData(), nullptr);
    // A null value means either a failure or no such item, and only the error tells them apart, so
    // it is tested first.
    if (error)
        return Unexpected{failure(error)};
    if (!value)
        return std::optional<QByteArray>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by explicit length, so zero bytes inside a secret survive, and before the unref
    // below, which may free the memory.
    QByteArray data(bytes, qsizetype(length));
    secret_value_unref(value);
    return std::optional<QByteArray>(std::move(data));
}

SecretStore::Result<Done> KeychainSecretStore::write(const QString& key, const QByteArray& data)
{
    const Attributes attributes{m_service.toUtf8(), key.toUtf8()};
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service)
        return Unexpected{failure(error)};
    GHashTable* table = attributes.table();
    // SECRET_SEARCH_ALL returns every match instead of just one, so duplicates cannot keep an old
    // secret that a later read() might return. SECRET_SEARCH_UNLOCK asks for locked items to be
    // unlocked, since their secrets are about to be changed.
    GList* items = secret_service_search_sync(service, schema(), table,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                              nullptr, &error);
    g_hash_table_unref(table);
    SecretValue* value = secret_value_new(data.constData(), gssize(data.size()), valueContentType);
    // Holds the first failure. From here on no branch returns early, so the value, the item list
    // and the service are released on each path.
    std::optional<SecretStoreError> result;
    if (error) {
        result = failure(error);
    } else if (items) {
        // An existing item keeps its label and other attributes; only its secret changes.
        for (GList* item = items; item && !result; item = item->next) {
            // The loop ends at the first item that fails; items updated before it keep the new
            // secret.
            if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value, nullptr, &error))
                result = failure(error);
        }
    } else {
        // Nothing matched, so a new item is created in the default collection.
        const QByteArray label = labelFor(key).toUtf8();
        if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                               nullptr, &error, "service", attributes.service.constData(),
                                               "account", attributes.account.constData(), nullptr))
            result = failure(error);
    }
    secret_value_unref(value);
    // A null list is GLib's empty list, so this also holds when the search found nothing.
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    if (result)
        return Unexpected{*result};
    return Done{};
}

SecretStore::Result<Done> KeychainSecretStore::remove(const QString& key)
{
    const Attributes attributes{m_service.toUtf8(), key.toUtf8()};
    GError* error = nullptr;
    // False without an error means there was nothing to remove, which is no failure.
    secret_password_clear_sync(schema(), nullptr, &error, "service", attributes.service.constData(),
                               "account", attributes.account.constData(), nullptr);
    // The error alone decides the result, so removing the same key twice can return Done both
    // times.
    if (error)
        return Unexpected{failure(error)};
    return Done{};
}
