/*
 * Stores, reads and deletes secrets through libsecret's blocking calls, with the library's
 * functions looked up on first use. Entry::open connects and hands the service to the Entry, whose
 * copies share it; get, set and remove then build the same attribute table and pass it with the
 * same schema. Each of these calls holds one process-wide mutex until it returns, and a GError
 * becomes the text of the failure.
 */
#include "platform/keyring.hpp"

#include <libsecret/secret.h>

#include <mutex>

#include "orvane_config.hpp"
#include "platform/lazy_library.hpp"

namespace orvane::platform::keyring {

namespace lazy {
ORVANE_LAZY_FN(platform::kLibSecret, g_dbus_error_strip_remote_error)
ORVANE_LAZY_FN(platform::kLibSecret, g_error_free)
ORVANE_LAZY_FN(platform::kLibSecret, g_hash_table_insert)
ORVANE_LAZY_FN(platform::kLibSecret, g_hash_table_new)
ORVANE_LAZY_FN(platform::kLibSecret, g_hash_table_unref)
ORVANE_LAZY_FN(platform::kLibSecret, g_object_unref)
ORVANE_LAZY_FN(platform::kLibSecret, g_utf8_validate)
ORVANE_LAZY_FN(platform::kLibSecret, secret_service_clear_sync)
ORVANE_LAZY_FN(platform::kLibSecret, secret_service_get_sync)
ORVANE_LAZY_FN(platform::kLibSecret, secret_service_lookup_sync)
ORVANE_LAZY_FN(platform::kLibSecret, secret_service_store_sync)
ORVANE_LAZY_FN(platform::kLibSecret, secret_value_get)
ORVANE_LAZY_FN(platform::kLibSecret, secret_value_new)
ORVANE_LAZY_FN(platform::kLibSecret, secret_value_unref)
}  // namespace lazy

// Owns the one reference that secret_service_get_sync returned. It cannot be copied, as a second
// destructor would drop that reference again; Entry holds it by shared_ptr, so the last copy of an
// Entry releases it.
struct Entry::Service {
  SecretService* service;
  explicit Service(SecretService* s) : service(s) {}
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() { lazy::g_object_unref(service); }
};

namespace {

// Matched by attributes alone, so items written by other tools for the same
// service and account are found too.
const SecretSchema* schema() {
  // Static, because `s` keeps only a pointer into this text and is itself reused by later calls.
  static const std::string name = std::string(config::kIdentifier) + ".Password";
  static const SecretSchema s = {name.c_str(),
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

// libsecret's synchronous calls each spin a main loop of their own; one at a
// time keeps them clear of each other.
std::mutex& call_mutex() {
  static std::mutex m;
  return m;
}

// Frees `err`, so callers must not touch it afterwards; null is accepted and gives the fallback
// text. The strip takes off the "GDBus.Error:name:" prefix of a remote error and has to come
// before the message is copied.
std::string take_message(GError* err) {
  if (!err) return "unknown keychain error";
  lazy::g_dbus_error_strip_remote_error(err);
  std::string text = err->message ? err->message : "unknown keychain error";
  lazy::g_error_free(err);
  return text;
}

// The table holds pointers to the two strings, not copies, and frees neither. Both must therefore
// outlive it; the methods of Entry pass their own members, which do.
struct Attributes {
  // The two callbacks are passed as addresses, not called, so they are looked up by the macro;
  // naming them directly would need GLib at link time.
  GHashTable* table = lazy::g_hash_table_new(ORVANE_LAZY_ADDRESS(platform::kLibSecret, g_str_hash),
                                               ORVANE_LAZY_ADDRESS(platform::kLibSecret, g_str_equal));
  Attributes(const std::string& service, const std::string& account) {
    lazy::g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    lazy::g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { lazy::g_hash_table_unref(table); }
};

}  // namespace

KeyringResult<Entry> Entry::open(std::string service, std::string account) {
  std::lock_guard lock(call_mutex());
  GError* err = nullptr;
  // Opening the transfer session proves the service is there, not only the bus.
  SecretService* s = lazy::secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  if (!s) return std::unexpected(take_message(err));
  return Entry(std::make_shared<Service>(s), std::move(service), std::move(account));
}

KeyringResult<std::optional<std::string>> Entry::get() const {
  std::lock_guard lock(call_mutex());
  Attributes attrs(service_name_, account_);
  GError* err = nullptr;
  SecretValue* value = lazy::secret_service_lookup_sync(service_->service, schema(), attrs.table, nullptr, &err);
  // A null value alone does not mean failure: with no error set it means that there is no such
  // item.
  if (err) return std::unexpected(take_message(err));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = lazy::secret_value_get(value, &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  lazy::secret_value_unref(value);
  // Given a length, the check also refuses a zero byte inside the text. An empty secret passes and
  // comes back as an empty string, distinct from the nullopt of a missing item.
  if (!lazy::g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return std::unexpected("the stored secret is not UTF-8 text");
  return text;
}

KeyringResult<void> Entry::set(std::string_view secret) const {
  std::lock_guard lock(call_mutex());
  Attributes attrs(service_name_, account_);
  const std::string label = std::string(config::kProductName) + ": " + service_name_ + " " + account_;
  // The length goes along because a string_view need not end in a zero byte. The new value holds
  // its own copy of the bytes.
  SecretValue* value = lazy::secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* err = nullptr;
  const gboolean ok = lazy::secret_service_store_sync(service_->service, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, nullptr, &err);
  // Released before the outcome is looked at, so success and failure both drop it.
  lazy::secret_value_unref(value);
  if (!ok) return std::unexpected(take_message(err));
  return {};
}

KeyringResult<bool> Entry::remove() const {
  std::lock_guard lock(call_mutex());
  Attributes attrs(service_name_, account_);
  GError* err = nullptr;
  const gboolean removed = lazy::secret_service_clear_sync(service_->service, schema(), attrs.table, nullptr, &err);
  // FALSE stands both for a failed call and for an item that was not there; only `err` tells them
  // apart.
  if (err) return std::unexpected(take_message(err));
  return removed != FALSE;
}

}  // namespace orvane::platform::keyring
