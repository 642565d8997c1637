#include "secrets/secrets.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "shell/paths.h"
#include "util/c_handle.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace secrets::internal {
namespace {

using Bytes = std::vector<unsigned char>;

// ---- OpenSSL helpers ----

using CipherCtx = CHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

std::array<unsigned char, 32> hmac_sha256(const std::array<unsigned char, 16>& key,
                                          const unsigned char* data, size_t size) {
  std::array<unsigned char, 32> mac{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()), data, size, mac.data(), &len) ||
      len != mac.size())
    throw SecretError("Не удалось вычислить подпись токена");
  return mac;
}

void put_be64(Bytes& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back((v >> shift) & 0xFF);
}

uint64_t get_be64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Layout of a token (the Fernet format): version, time, IV, ciphertext, HMAC.
constexpr unsigned char kVersion = 0x80;
constexpr size_t kHeader = 1 + 8 + 16;
constexpr size_t kMac = 32;
constexpr int64_t kMaxClockSkew = 60;

}  // namespace

Fernet::Fernet(const std::string& key_text) {
  const auto key = decode_base64url(key_text);
  // The message names the fault only: the key itself never goes into a text.
  if (!key || key->size() != 32)
    throw SecretError("Ключ защиты паролей недействителен: ожидается 32 байта в кодировке base64");
  std::memcpy(signing_key_.data(), key->data(), 16);
  std::memcpy(encryption_key_.data(), key->data() + 16, 16);
}

std::string Fernet::encrypt(const std::string& plain) const {
  Iv iv{};
  if (RAND_bytes(iv.data(), int(iv.size())) != 1)
    throw SecretError("Не удалось получить случайные байты для шифрования");
  return encrypt_at(plain, int64_t(std::time(nullptr)), iv);
}

std::string Fernet::encrypt_at(const std::string& plain, int64_t now, const Iv& iv) const {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw SecretError("Не удалось подготовить шифрование");
  Bytes token;
  token.reserve(kHeader + plain.size() + 16 + kMac);
  token.push_back(kVersion);
  put_be64(token, uint64_t(now));
  token.insert(token.end(), iv.begin(), iv.end());
  const size_t start = token.size();
  token.resize(start + plain.size() + 16);  // PKCS #7 adds one to sixteen bytes
  int len1 = 0, len2 = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(),
                         iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), token.data() + start, &len1,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        int(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), token.data() + start + len1, &len2) != 1)
    throw SecretError("Не удалось зашифровать данные");
  token.resize(start + size_t(len1) + size_t(len2));
  const auto mac = hmac_sha256(signing_key_, token.data(), token.size());
  token.insert(token.end(), mac.begin(), mac.end());
  return encode_base64url(
      std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
}

std::optional<std::string> Fernet::decrypt(const std::string& token,
                                           std::optional<int64_t> ttl_seconds, int64_t now) const {
  const auto decoded = decode_base64url(token);
  if (!decoded) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(decoded->data());
  const size_t size = decoded->size();
  if (size < kHeader + 16 + kMac || data[0] != kVersion) return std::nullopt;
  const size_t signed_size = size - kMac;
  const size_t cipher_size = signed_size - kHeader;
  if (cipher_size % 16 != 0) return std::nullopt;

  // The signature is checked, in constant time, before anything is decrypted.
  const auto mac = hmac_sha256(signing_key_, data, signed_size);
  if (CRYPTO_memcmp(mac.data(), data + signed_size, kMac) != 0) return std::nullopt;

  if (ttl_seconds) {
    const int64_t created = int64_t(get_be64(data + 1));
    if (created + *ttl_seconds < now) return std::nullopt;
    if (now + kMaxClockSkew < created) return std::nullopt;
  }

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  std::string plain(cipher_size, '\0');
  int len1 = 0, len2 = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), data + 9) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len1, data + kHeader, int(cipher_size)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len1, &len2) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(size_t(len1) + size_t(len2));
  return plain;
}

std::string generate_key() {
  std::array<unsigned char, 32> key{};
  if (RAND_bytes(key.data(), int(key.size())) != 1)
    throw SecretError("Не удалось получить случайные байты для ключа защиты");
  std::string text =
      encode_base64url(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  OPENSSL_cleanse(key.data(), key.size());
  return text;
}

std::string key_file_path() { return (app_dir() / ".email_key").string(); }

namespace {

// ---- The system credential store (Secret Service through libsecret) ----
//
// The entry uses the generic schema with "service" and "username"
// attributes, the form other programs use for one secret per service and
// account.

constexpr const char* kService = "Quillory";
constexpr const char* kAccount = "mahtd_lgwvws_bqu";

const SecretSchema* key_schema() {
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

using ErrorPtr = CHandle<GError, g_error_free>;

enum class StoreState {
  kFound,    // the entry was read
  kNoEntry,  // the store answered: there is no such entry
  kAbsent,   // there is no store to ask (no session bus, no Secret Service on it)
  kFailing,  // a store is there but did not answer (locked, timed out, refused)
};

struct StoreAnswer {
  StoreState state;
  std::string key;
};

bool session_bus_reachable() {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorPtr err(raw);
  if (!bus) return false;
  g_object_unref(bus);
  return true;
}

// A store that is not on the bus at all, as opposed to one that failed.
bool means_no_service(const GError* e) {
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      return true;
    default:
      return false;
  }
}

StoreAnswer store_lookup() {
  if (!session_bus_reachable()) return {StoreState::kAbsent, ""};
  GError* raw = nullptr;
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &raw, "service", kService,
                                              "username", kAccount, nullptr);
  ErrorPtr err(raw);
  if (err) return {means_no_service(err.get()) ? StoreState::kAbsent : StoreState::kFailing, ""};
  if (!secret) {
    // "No entry" may also be a locked entry that could not be unlocked. A
    // search that does not unlock tells the two apart.
    GError* raw_search = nullptr;
    GList* items =
        secret_password_search_sync(key_schema(), SECRET_SEARCH_ALL, nullptr, &raw_search,
                                    "service", kService, "username", kAccount, nullptr);
    ErrorPtr search_err(raw_search);
    const bool exists = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (search_err) return {StoreState::kFailing, ""};
    return {exists ? StoreState::kFailing : StoreState::kNoEntry, ""};
  }
  std::string key(secret);
  secret_password_free(secret);
  return {key.empty() ? StoreState::kNoEntry : StoreState::kFound, key};
}

bool store_save(const std::string& key) {
  GError* raw = nullptr;
  const gboolean ok = secret_password_store_sync(
      key_schema(), SECRET_COLLECTION_DEFAULT, "Quillory: ключ защиты паролей", key.c_str(),
      nullptr, &raw, "service", kService, "username", kAccount, nullptr);
  ErrorPtr err(raw);
  return ok && !err;
}

// ---- The key file ----

// The trimmed content; nullopt when there is no file. A file that exists
// but cannot be read throws. A key file that others may read or write (made
// by hand, or copied with loose rights) is tightened to 0600 on the way:
// whoever can read it can read every stored password.
std::optional<std::string> read_key_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  const UniqueFd fd = open_fd(path, O_RDONLY);
  if (!fd) throw SecretError("Не удалось открыть файл ключа защиты " + path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600 &&
      st.st_uid == ::geteuid())
    ::fchmod(fd.get(), S_IRUSR | S_IWUSR);  // a failure leaves the file readable as before
  std::string content;                      // an empty file is not an error
  if (!read_all(fd.get(), content))
    throw SecretError("Не удалось прочитать файл ключа защиты " + path.string());
  return std::string(trim_ascii(content));
}

[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
  throw SecretError(what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes the key to the key file. The content goes first into a new file
// made with O_CREAT|O_EXCL and mode 0600, so the key is never readable by
// others, not even for a moment, and a half-written file never carries the
// name. A missing file is then made by link(), which refuses to replace a key
// another process has just written; an empty file is replaced by rename().
// Returns the key that is in the file afterwards.
std::string write_key_file(const std::filesystem::path& path, const std::string& key) {
  std::filesystem::create_directories(path.parent_path());
  std::string tmp_name = (path.parent_path() / ".email_key.XXXXXX").string();
  UniqueFd fd(mkstemp(tmp_name.data()));  // O_CREAT|O_EXCL, mode 0600
  if (!fd) throw_errno("Не удалось создать файл ключа защиты", path);
  const std::filesystem::path tmp(tmp_name);
  struct Unlink {
    std::filesystem::path p;
    ~Unlink() { ::unlink(p.c_str()); }
  } cleanup{tmp};
  fchmod(fd.get(), S_IRUSR | S_IWUSR);
  if (!write_all(fd.get(), key) || ::fsync(fd.get()) != 0 || fd.close() != 0)
    throw_errno("Не удалось записать файл ключа защиты", path);

  if (::link(tmp.c_str(), path.c_str()) == 0) return key;
  if (errno != EEXIST) throw_errno("Не удалось создать файл ключа защиты", path);
  // The file appeared meanwhile: keep a key that is there, replace an empty one.
  const auto existing = read_key_file(path);
  if (existing && !existing->empty()) return *existing;
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    throw_errno("Не удалось записать файл ключа защиты", path);
  return key;
}

// Finding the key:
//  1. the credential store's entry, when it has one;
//  2. else the key file, when it holds text;
//  3. else a new key, stored in the credential store or, when that refuses,
//     in the key file.
// A new key is made only when the credential store is known to have no
// entry (it answered so) or is not there at all. A store that is there but
// fails to answer (locked, timed out, refused) may still hold the key under
// which every stored secret was made; a new key then would orphan them all
// for good. So in that case no key is created: the call fails and the next
// one tries again.
//
// Once found or made, the key is kept for the life of the process, keyed by
// the key file's path (the program's directory can differ between callers
// only in tests). A store that later fails to answer, or a key file that
// later vanishes, then never leads to a second key.
std::mutex key_mutex;
std::map<std::string, std::string>& cached_keys() {
  static std::map<std::string, std::string> keys;
  return keys;
}

std::string find_or_make_key(const std::filesystem::path& file) {
  const StoreAnswer store = store_lookup();
  if (store.state == StoreState::kFound) return store.key;

  if (auto from_file = read_key_file(file); from_file && !from_file->empty()) return *from_file;

  if (store.state == StoreState::kFailing)
    throw SecretError(
        "Хранилище паролей системы не ответило; ключ защиты не прочитан и не создан. "
        "Повторите попытку позже");

  const std::string key = generate_key();
  if (store.state == StoreState::kNoEntry && store_save(key)) return key;
  return write_key_file(file, key);
}

std::string obtain_key() {
  // Calls may come from several bridge threads at once; two of them finding
  // no key must not both create one, or the second would overwrite the
  // first in the store and orphan the tokens made under it.
  std::lock_guard<std::mutex> lock(key_mutex);
  const std::string file = key_file_path();
  auto& cache = cached_keys();
  if (auto it = cache.find(file); it != cache.end()) return it->second;
  std::string key = find_or_make_key(file);
  // Only a usable key that was found or stored is kept: a failure threw
  // above, and a damaged key file throws here and is read again next time.
  (void)Fernet(key);
  cache[file] = key;
  return key;
}

}  // namespace

Fernet _get_fernet() { return Fernet(obtain_key()); }

void forget_cached_key() {
  std::lock_guard<std::mutex> lock(key_mutex);
  cached_keys().clear();
}

}  // namespace secrets::internal

std::string encrypt_password(const std::string& pwd) {
  if (pwd.empty()) return "";
  return secrets::internal::_get_fernet().encrypt(pwd);
}

std::string decrypt_password(const std::string& enc) {
  if (enc.empty()) return "";
  try {
    auto plain = secrets::internal::_get_fernet().decrypt(enc);
    if (!plain || !is_valid_utf8(*plain)) return "";
    return *plain;
  } catch (...) {
    // Whatever failed (no key, a bad key file), the answer is "no secret".
    return "";
  }
}

std::filesystem::path protection_key_file() { return secrets::internal::key_file_path(); }

void forget_protection_key() { secrets::internal::forget_cached_key(); }

}  // namespace quillory
