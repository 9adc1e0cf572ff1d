#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace tamber::platform {
namespace {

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
bool service_unreachable(const GError* error) {
  return error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR;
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
  // The binary form keeps every byte, an embedded NUL included.
  SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  GError* error = nullptr;
  const gboolean ok =
      secret_password_store_binary_sync(backend_password_schema(), SECRET_COLLECTION_DEFAULT, "Tamber backend password",
                                        value, nullptr, &error, "application", kSecretItemId.data(), nullptr);
  secret_value_unref(value);
  if (!ok) return Error(std::string(kSecretStoreFailurePrefix) + take_message(error));
  return {};
}

std::optional<std::string> LibsecretStore::load_password() {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(backend_password_schema(), nullptr, &error, "application",
                                                          kSecretItemId.data(), nullptr);
  if (error) {
    g_error_free(error);
    if (value) secret_value_unref(value);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> out;
  if (valid_utf8(bytes, length)) out.emplace(bytes, length);
  secret_value_unref(value);
  return out;
}

Status LibsecretStore::clear_password() {
  GError* error = nullptr;
  // FALSE without an error: nothing was stored.
  secret_password_clear_sync(backend_password_schema(), nullptr, &error, "application", kSecretItemId.data(), nullptr);
  if (error && !service_unreachable(error))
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
