#include "secrets/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace quillory {
namespace {

using secrets::internal::Fernet;
using testing::read_file;
using testing::read_fixture;
using testing::TempDir;
using testing::write_file;

// Keeps these tests away from any real credential store: without a session
// bus address, runtime directory or display, the store is absent and the
// key file in a temporary program directory is the key's home.
class KeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("DISPLAY");
    setenv("QUILLORY_APP_DIR", (dir / "app").c_str(), 1);
    std::filesystem::create_directories(dir / "app");
  }
  std::filesystem::path key_path() const { return dir / "app" / ".email_key"; }
  TempDir dir;
};

// ---- the published Fernet vectors ----

Json load_vectors(const char* name) {
  return Json::parse(read_fixture(std::string("fernet/") + name));
}

// "1985-10-26T01:20:01-07:00" as Unix seconds.
int64_t unix_time(const std::string& rfc3339) {
  std::tm tm{};
  int off_h = 0, off_m = 0;
  char sign = '+';
  EXPECT_EQ(9, std::sscanf(rfc3339.c_str(), "%d-%d-%dT%d:%d:%d%c%d:%d", &tm.tm_year, &tm.tm_mon,
                           &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &sign, &off_h, &off_m))
      << rfc3339;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  const int64_t offset = (off_h * 3600 + off_m * 60) * (sign == '-' ? -1 : 1);
  return int64_t(timegm(&tm)) - offset;
}

TEST(FernetVectors, GenerateGivesTheExactTokens) {
  const Json cases = load_vectors("generate.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    Fernet::Iv iv{};
    for (size_t i = 0; i < iv.size(); ++i) iv[i] = c["iv"][i].get<unsigned char>();
    const Fernet f(c["secret"].get<std::string>());
    EXPECT_EQ(c["token"], f.encrypt_at(c["src"], unix_time(c["now"]), iv)) << c.dump();
  }
}

TEST(FernetVectors, VerifyGivesThePlainText) {
  for (const auto& c : load_vectors("verify.json")) {
    const Fernet f(c["secret"].get<std::string>());
    const auto plain = f.decrypt(c["token"], c["ttl_sec"].get<int64_t>(), unix_time(c["now"]));
    ASSERT_TRUE(plain) << c.dump();
    EXPECT_EQ(c["src"], *plain);
    EXPECT_EQ(c["src"], f.decrypt(c["token"]).value_or("")) << "no age limit";
  }
}

TEST(FernetVectors, InvalidTokensAreRejected) {
  const Json cases = load_vectors("invalid.json");
  ASSERT_GE(cases.size(), 8u);
  for (const auto& c : cases) {
    const Fernet f(c["secret"].get<std::string>());
    EXPECT_FALSE(f.decrypt(c["token"], c["ttl_sec"].get<int64_t>(), unix_time(c["now"])))
        << c["desc"];
  }
}

TEST(FernetKey, MustBe32BytesOfBase64) {
  EXPECT_NO_THROW(Fernet(secrets::internal::generate_key()));
  EXPECT_EQ(44u, secrets::internal::generate_key().size());
  for (const char* bad : {"", "short", "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4",
                          "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=x", "%%%%",
                          "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})
    EXPECT_THROW(Fernet{bad}, SecretError) << bad;
}

// ---- interchangeability with python3-cryptography ----

TEST(FernetInterop, PythonCryptographyReadsOursAndWeReadIts) {
  // Debian's Python library, not whatever python3 comes first on PATH.
  const std::string key = secrets::internal::generate_key();
  const Fernet f(key);
  const std::string plain = "Пароль: p@ss wörd 🙂";
  const std::string ours = f.encrypt(plain);

  const std::string py_decrypt =
      "import sys; from cryptography.fernet import Fernet; "
      "sys.stdout.buffer.write(Fernet(sys.argv[1].encode()).decrypt(sys.argv[2].encode()))";
  EXPECT_EQ(plain, testing::output_of({"/usr/bin/python3", "-c", py_decrypt, key, ours}));

  const std::string py_encrypt =
      "import sys; from cryptography.fernet import Fernet; "
      "sys.stdout.write(Fernet(sys.argv[1].encode()).encrypt(sys.argv[2].encode()).decode())";
  const std::string theirs =
      testing::output_of({"/usr/bin/python3", "-c", py_encrypt, key, "секрет из Python"});
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ("секрет из Python", f.decrypt(theirs).value_or("<не расшифровано>"));
}

// ---- the key file, with no credential store ----

TEST_F(KeyFile, EmptySecretNeedsNoKey) {
  EXPECT_EQ("", encrypt_password(""));
  EXPECT_EQ("", decrypt_password(""));
  EXPECT_FALSE(std::filesystem::exists(key_path()));
}

TEST_F(KeyFile, FirstEncryptionCreatesAPrivateKeyFile) {
  const std::string token = encrypt_password("пароль почты");
  ASSERT_TRUE(std::filesystem::exists(key_path()));
  const std::string key = read_file(key_path());
  EXPECT_EQ(44u, key.size()) << "no line break after the key";
  struct stat st {};
  ASSERT_EQ(0, stat(key_path().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Nothing else is in the directory (no temporary files left over).
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir / "app"),
                             std::filesystem::directory_iterator()));

  EXPECT_EQ("пароль почты", decrypt_password(token));
  EXPECT_EQ("пароль почты", Fernet(key).decrypt(token).value_or(""));
  const std::string again = encrypt_password("пароль почты");
  EXPECT_NE(token, again);
  EXPECT_EQ("пароль почты", decrypt_password(again));
  EXPECT_EQ(key, read_file(key_path())) << "the key is never replaced";
}

TEST_F(KeyFile, ForeignDamagedAndPlainValuesDecryptToNothing) {
  const std::string token = encrypt_password("секрет");
  const std::string foreign = Fernet(secrets::internal::generate_key()).encrypt("секрет");
  const std::string invalid_utf8 = Fernet(read_file(key_path())).encrypt("\xff\xfe");
  for (const std::string& bad :
       {foreign, token.substr(0, token.size() - 4), token.substr(0, 40),
        std::string("sk-plain-key"), std::string("gAAAAA"), invalid_utf8, std::string(100000, 'A')})
    EXPECT_EQ("", decrypt_password(bad)) << bad.substr(0, 80);
}

TEST_F(KeyFile, ConcurrentFirstUsesShareOneKey) {
  std::vector<std::string> tokens(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < tokens.size(); ++i)
    threads.emplace_back(
        [&tokens, i] { tokens[i] = encrypt_password("секрет " + std::to_string(i)); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < tokens.size(); ++i)
    EXPECT_EQ("секрет " + std::to_string(i), decrypt_password(tokens[i])) << i;
}

TEST_F(KeyFile, OldTokensNeverExpire) {
  encrypt_password("x");  // creates the key
  const Fernet f(read_file(key_path()));
  EXPECT_EQ("давний", decrypt_password(f.encrypt_at("давний", 86400, Fernet::Iv{})));
}

TEST_F(KeyFile, SurroundingWhiteSpaceIsIgnoredAndAnEmptyFileIsFilled) {
  const std::string key = secrets::internal::generate_key();
  write_file(key_path(), "  " + key + "\r\n");
  const std::string token = encrypt_password("ключ с пробелами");
  EXPECT_EQ("ключ с пробелами", Fernet(key).decrypt(token).value_or(""));

  write_file(key_path(), "");
  secrets::internal::forget_cached_key();  // the file changed behind the process
  const std::string fresh = encrypt_password("новый");
  const std::string new_key = read_file(key_path());
  EXPECT_EQ(44u, new_key.size());
  EXPECT_EQ("новый", Fernet(new_key).decrypt(fresh).value_or(""));
}

TEST_F(KeyFile, ALooseKeyFileIsTightenedWhenRead) {
  const std::string key = secrets::internal::generate_key();
  for (mode_t loose : {0644, 0666, 0640, 0604, 0660, 0700}) {
    write_file(key_path(), key);
    ASSERT_EQ(0, chmod(key_path().c_str(), loose));
    secrets::internal::forget_cached_key();
    // Decryption reads the key just as encryption does.
    EXPECT_EQ("", decrypt_password("gAAAAABk"));
    struct stat st {};
    ASSERT_EQ(0, stat(key_path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << std::oct << loose;
    EXPECT_EQ(key, read_file(key_path())) << "the key itself is kept";
  }
  const std::string token = encrypt_password("секрет");
  EXPECT_EQ("секрет", Fernet(key).decrypt(token).value_or(""));
}

// Once found, the key stays in memory: a key file that vanishes or changes
// afterwards never leads to a second key while the process runs, and each
// program directory keeps its own key.
TEST_F(KeyFile, TheKeyIsKeptOnceFound) {
  const std::string token = encrypt_password("первый");
  const std::string key = read_file(key_path());
  ASSERT_EQ(44u, key.size());

  std::filesystem::remove(key_path());
  EXPECT_EQ("первый", decrypt_password(token));
  EXPECT_EQ("второй", Fernet(key).decrypt(encrypt_password("второй")).value_or(""));
  EXPECT_FALSE(std::filesystem::exists(key_path())) << "no new key was made";

  write_file(key_path(), secrets::internal::generate_key());
  EXPECT_EQ("первый", decrypt_password(token));

  // Another program directory has a key of its own.
  setenv("QUILLORY_APP_DIR", (dir / "other").c_str(), 1);
  const std::string other = encrypt_password("другой");
  EXPECT_EQ("", decrypt_password(token));
  EXPECT_EQ("другой", decrypt_password(other));
  EXPECT_NE(key, read_file(dir / "other" / ".email_key"));
  setenv("QUILLORY_APP_DIR", (dir / "app").c_str(), 1);
  EXPECT_EQ("первый", decrypt_password(token));

  // Dropping the cache reads the file again.
  secrets::internal::forget_cached_key();
  EXPECT_EQ("", decrypt_password(token));
}

TEST_F(KeyFile, AnInvalidKeyFailsEncryptionWithoutShowingIt) {
  write_file(key_path(), "not-a-valid-key-CANARY");
  try {
    encrypt_password("секрет");
    FAIL() << "encryption must fail";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Ключ защиты паролей"));
    EXPECT_EQ(std::string::npos, std::string(e.what()).find("CANARY")) << e.what();
    EXPECT_EQ(std::string::npos, std::string(e.what()).find("секрет")) << e.what();
  }
  EXPECT_EQ("", decrypt_password("gAAAAABk"));
  EXPECT_EQ("not-a-valid-key-CANARY", read_file(key_path())) << "an existing key is kept";
}

TEST_F(KeyFile, AnUnwritableDirectoryFailsEncryption) {
  // A plain file where the program's directory should be: no one, root
  // included, can create the key file below it.
  write_file(dir / "blocker", "");
  setenv("QUILLORY_APP_DIR", (dir / "blocker" / "app").c_str(), 1);
  EXPECT_THROW(encrypt_password("секрет"), std::exception);
  EXPECT_EQ("", decrypt_password("gAAAAABk"));
  setenv("QUILLORY_APP_DIR", (dir / "app").c_str(), 1);
}

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

// ---- a real credential store (run through with_secret_service.sh) ----

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("QUILLORY_TEST_SECRET_SERVICE"))
      GTEST_SKIP() << "needs the Secret Service session of with_secret_service.sh";
    setenv("QUILLORY_APP_DIR", (dir / "app").c_str(), 1);
    std::filesystem::create_directories(dir / "app");
  }
  std::filesystem::path key_path() const { return dir / "app" / ".email_key"; }
  // Locks (or asks to unlock) the test keyring.
  static void set_locked(bool locked) {
    const testing::RunResult r = testing::run_program(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method",
         std::string("org.freedesktop.Secret.Service.") + (locked ? "Lock" : "Unlock"),
         "['/org/freedesktop/secrets/collection/login']"});
    ASSERT_EQ(0, r.exit_status) << r.command << "\n" << r.err;
  }
  TempDir dir;
};

// One test, as the store's entry lives on between tests of the session.
TEST_F(CredentialStore, HoldsTheKeyAndWinsOverTheKeyFile) {
  const std::string token = encrypt_password("пароль в хранилище");
  EXPECT_FALSE(std::filesystem::exists(key_path())) << "the store took the key";
  EXPECT_EQ("пароль в хранилище", decrypt_password(token));

  // A different key in the key file is ignored while the store has one.
  const std::string file_key = secrets::internal::generate_key();
  write_file(key_path(), file_key);
  EXPECT_EQ("пароль в хранилище", decrypt_password(token));
  EXPECT_EQ("", decrypt_password(Fernet(file_key).encrypt("из файла")));
  const std::string later = encrypt_password("позже");
  EXPECT_EQ("", Fernet(file_key).decrypt(later).value_or(""));
  std::filesystem::remove(key_path());

  // A locked store that holds the key cannot be read: no new key replaces
  // it, neither in the store nor in a key file; encryption fails and
  // decryption gives nothing until the store opens again. (Unlocking needs
  // a prompt, which a test session cannot show, so this comes last.)
  set_locked(true);
  secrets::internal::forget_cached_key();  // as a new process would find it
  EXPECT_THROW(encrypt_password("во время блокировки"), SecretError);
  EXPECT_EQ("", decrypt_password(token));
  EXPECT_FALSE(std::filesystem::exists(key_path()));
}

}  // namespace
}  // namespace quillory
