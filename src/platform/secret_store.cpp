#include "platform/secret_store.h"

// Only the types and constants: the functions come from the library, loaded
// the first time the keyring is asked for anything.
#include <libsecret/secret.h>

#include "platform/shared_library.h"

namespace tamber::platform {
namespace {

struct Libsecret {
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&secret_password_store_binary_sync) store_binary_sync = nullptr;
  decltype(&secret_password_lookup_binary_sync) lookup_binary_sync = nullptr;
  decltype(&secret_password_clear_sync) clear_sync = nullptr;
  // From GIO, which libsecret loads.
  decltype(&g_dbus_error_quark) dbus_error_quark = nullptr;
  decltype(&g_io_error_quark) io_error_quark = nullptr;
};

Result<Libsecret> load_libsecret() {
  TAMBER_ASSIGN_OR_RETURN(auto lib, SharedLibrary::open("libsecret-1.so.0"));
  Libsecret s;
  TAMBER_TRY_STATUS(lib.bind(s.value_new, "secret_value_new"));
  TAMBER_TRY_STATUS(lib.bind(s.value_get, "secret_value_get"));
  TAMBER_TRY_STATUS(lib.bind(s.value_unref, "secret_value_unref"));
  TAMBER_TRY_STATUS(lib.bind(s.store_binary_sync, "secret_password_store_binary_sync"));
  TAMBER_TRY_STATUS(lib.bind(s.lookup_binary_sync, "secret_password_lookup_binary_sync"));
  TAMBER_TRY_STATUS(lib.bind(s.clear_sync, "secret_password_clear_sync"));
  TAMBER_TRY_STATUS(lib.bind(s.dbus_error_quark, "g_dbus_error_quark"));
  TAMBER_TRY_STATUS(lib.bind(s.io_error_quark, "g_io_error_quark"));
  return s;
}

// Loaded once; a library that cannot be loaded is a secret service that
// cannot be reached, for good.
const Result<Libsecret>& libsecret() {
  static const Result<Libsecret> loaded = load_libsecret();
  return loaded;
}

const SecretSchema* backend_password_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.corvinhatch.tamber.BackendPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Errors of the transport (no session bus, no service answering on it) mean no
// secret service is reachable; anything else came from a service that answered.
bool service_unreachable(const Libsecret& secret, const GError* error) {
  return error->domain == secret.dbus_error_quark() || error->domain == secret.io_error_quark() ||
         error->domain == G_SPAWN_ERROR;
}

// GLib's validator refuses NUL bytes, which are valid UTF-8: check the
// pieces between them.
bool valid_utf8(const gchar* bytes, gsize length) {
  gsize start = 0;
  for (gsize i = 0; i <= length; ++i) {
    if (i == length || bytes[i] == '\0') {
      if (i > start && !g_utf8_validate_len(bytes + start, i - start, nullptr)) return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

Status LibsecretStore::store_password(std::string_view password) {
  const auto& loaded = libsecret();
  if (!loaded.ok()) return Error(std::string(kSecretStoreFailurePrefix) + loaded.error().message());
  const Libsecret& secret = *loaded;
  // The binary form keeps every byte, an embedded NUL included.
  SecretValue* value = secret.value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  GError* error = nullptr;
  const gboolean ok =
      secret.store_binary_sync(backend_password_schema(), SECRET_COLLECTION_DEFAULT, "Tamber backend password",
                               value, nullptr, &error, "application", kSecretItemId.data(), nullptr);
  secret.value_unref(value);
  if (!ok) return Error(std::string(kSecretStoreFailurePrefix) + take_message(error));
  return {};
}

std::optional<std::string> LibsecretStore::load_password() {
  const auto& loaded = libsecret();
  if (!loaded.ok()) return std::nullopt;
  const Libsecret& secret = *loaded;
  GError* error = nullptr;
  SecretValue* value = secret.lookup_binary_sync(backend_password_schema(), nullptr, &error, "application",
                                                 kSecretItemId.data(), nullptr);
  if (error) {
    g_error_free(error);
    if (value) secret.value_unref(value);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret.value_get(value, &length);
  std::optional<std::string> out;
  if (valid_utf8(bytes, length)) out.emplace(bytes, length);
  secret.value_unref(value);
  return out;
}

Status LibsecretStore::clear_password() {
  const auto& loaded = libsecret();
  if (!loaded.ok()) return {};  // no service to be reached: nothing to remove
  const Libsecret& secret = *loaded;
  GError* error = nullptr;
  // FALSE without an error: nothing was stored.
  secret.clear_sync(backend_password_schema(), nullptr, &error, "application", kSecretItemId.data(), nullptr);
  if (error && !service_unreachable(secret, error))
    return Error("Unable to clear the backend password in the system credential store (Secret Service): " +
                 take_message(error));
  if (error) g_error_free(error);
  return {};
}

Status MemorySecretStore::store_password(std::string_view password) {
  std::lock_guard lock(mu_);
  if (!available_) return Error(std::string(kSecretStoreFailurePrefix) + "no secret service is available");
  password_ = std::string(password);
  return {};
}

std::optional<std::string> MemorySecretStore::load_password() {
  std::lock_guard lock(mu_);
  if (!available_) return std::nullopt;
  return password_;
}

Status MemorySecretStore::clear_password() {
  std::lock_guard lock(mu_);
  if (available_) password_.reset();
  return {};
}

void MemorySecretStore::set_available(bool available) {
  std::lock_guard lock(mu_);
  available_ = available;
}

std::optional<std::string> MemorySecretStore::stored() const {
  std::lock_guard lock(mu_);
  return password_;
}

}  // namespace tamber::platform
