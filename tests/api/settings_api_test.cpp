/*
 * Exercises saving and reading of the settings record, comparing what the bridge answers with what
 * SQLite holds. Values go in through save_settings, or by direct SQL for rows of an older shape,
 * and come out either through get_settings, which fills in defaults, or through column(), which
 * shows the raw stored value. That split matters because a stored 0.0, NULL or empty text can read
 * back as something else. The tests of the AI key also use the key file in the fixture's directory
 * and the program's log, since a secret must stay out of the log and out of the database file in
 * plain form.
 */
#include <gtest/gtest.h>

#include "database/sqlite_handle.h"
#include "secrets/secrets.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;
using testing::write_file;

// GoogleTest builds a new object for each test, so each starts with its own fixture and no
// settings row; calls inside one test share that row, and their order matters.
class SettingsApi : public ::testing::Test {
 protected:
  // The fixture has no credential store: the key file in its directory is used.
  void sql(const std::string& text) const { testing::exec_sql(*fx.db, text); }
  // One column of the settings row as SQLite holds it, as text.
  std::string column(const std::string& name) const {
    Connection conn = fx.db->get_connection();
    // quote() returns an SQL literal, so the kinds of value stay distinct: empty text comes back
    // as '' with its quotes, a missing value as NULL, and a real 18 as 18.0. The name is pasted
    // into the SQL as it stands, so it has to be a plain column name.
    Statement st(conn, "SELECT quote(" + name + ") AS v FROM settings");
    // The marker for an absent row differs from anything quote() yields, so a missing row cannot
    // pass for a stored NULL.
    return st.step() ? st.text("v") : "<нет строки>";
  }
  int64_t rows() const {
    Connection conn = fx.db->get_connection();
    Statement st(conn, "SELECT COUNT(*) AS n FROM settings");
    // The result needs no check: COUNT(*) without grouping gives one row even for an empty table.
    st.step();
    return st.integer("n");
  }
  std::filesystem::path key_file() const { return fx.dir / "app" / ".email_key"; }
  BridgeFixture fx;
};

// With no row stored, the answer is built from defaults and has a null id. Reading must not insert
// a row or create the key file, which the last two checks confirm.
TEST_F(SettingsApi, NewFileGivesRecordDefaults) {
  const Json s = fx.call("get_settings");
  EXPECT_EQ(Json(nullptr), s["id"]);
  EXPECT_EQ(true, s["ai_auto_suggest"]);
  EXPECT_EQ(false, s["ai_enabled"]);
  EXPECT_EQ(22.0, s["default_vat_rate"]);
  EXPECT_EQ("22", s["default_vat_type"]);
  EXPECT_EQ(true, s["vat_payer"]);
  EXPECT_EQ("{NNN}", s["act_format"]);
  EXPECT_EQ("{NNN}", s["upd_format"]);
  EXPECT_EQ("г. Москва", s["contract_city"]);
  EXPECT_EQ("http://localhost:1234/v1", s["ai_endpoint_lmstudio"]);
  EXPECT_EQ("openai", s["ai_provider"]);
  EXPECT_EQ("", s["ai_api_key"]);
  EXPECT_EQ(0, rows());
  EXPECT_FALSE(std::filesystem::exists(key_file())) << "reading needs no key";
}

TEST_F(SettingsApi, SavingReplacesTheOneRow) {
  const Json first = fx.call("save_settings", {{{"company_name", "ООО «Квиллори»"},
                                                {"ai_provider", "gigachat"},
                                                {"ai_enabled", true},
                                                {"ai_api_key", "sk-1"},
                                                {"ai_auto_suggest", 0},
                                                {"contract_city", "г. Казань"},
                                                {"id", 77}}});
  ASSERT_EQ(true, first["success"]) << first.dump();
  Json s = fx.call("get_settings");
  // Compared with the id the save returned, not with the 77 that was sent.
  EXPECT_EQ(first["id"], s["id"]);
  EXPECT_EQ("gigachat", s["ai_provider"]);
  EXPECT_EQ(true, s["ai_enabled"]);
  EXPECT_EQ(false, s["ai_auto_suggest"]);
  EXPECT_EQ("sk-1", s["ai_api_key"]);
  EXPECT_EQ("г. Казань", s["contract_city"]);

  // Only the company fields: everything else goes back to its save default.
  const Json second = fx.call("save_settings", {{{"company_name", "ООО «Новое»"}}});
  EXPECT_EQ(first["id"], second["id"]);
  EXPECT_EQ(1, rows());
  s = fx.call("get_settings");
  EXPECT_EQ("ООО «Новое»", s["company_name"]);
  EXPECT_EQ("openai", s["ai_provider"]);
  EXPECT_EQ(false, s["ai_enabled"]);
  EXPECT_EQ(true, s["ai_auto_suggest"]);
  EXPECT_EQ("", s["ai_api_key"]);
  // The raw column tells an empty key stored as empty text from NULL or from a protected form of
  // the empty string, which get_settings could all show as "".
  EXPECT_EQ("''", column("ai_api_key"));
  EXPECT_EQ("г. Москва", s["contract_city"]);
  EXPECT_EQ("http://localhost:1234/v1", s["ai_endpoint_lmstudio"]);
}

// Saving and reading each apply a rule. Text is parsed as a number, spaces around it allowed, and
// text that does not parse in full is stored as 0.0; reading then turns 0.0 or NULL into 22. So
// "12,5" is stored as 0.0, not 12, and reads as 22, while " 10.5 " stays 10.5 both ways.
TEST_F(SettingsApi, DefaultVatRateRule) {
  struct {
    Json data;
    const char* stored;
    double read;
  } cases[] = {
      {{{"default_vat_rate", "18"}}, "18.0", 18.0},
      {{{"default_vat_rate", " 10.5 "}}, "10.5", 10.5},
      {{{"default_vat_rate", "abc"}}, "0.0", 22.0},
      {{{"default_vat_rate", "12,5"}}, "0.0", 22.0},
      {Json::object(), "0.0", 22.0},
      {{{"default_vat_rate", 0}}, "0.0", 22.0},
      {{{"default_vat_rate", nullptr}}, "NULL", 22.0},  // taken as sent
      {{{"default_vat_rate", 7}}, "7.0", 7.0},
      {{{"default_vat_rate", 20}}, "20.0", 20.0},  // a rate chosen before 2026 is kept
  };
  // The cases share one row, so they also show that no rate survives from the save before: "abc"
  // follows 10.5 and still stores 0.0.
  for (const auto& c : cases) {
    ASSERT_EQ(true, fx.call("save_settings", Json::array({c.data}))["success"]) << c.data.dump();
    EXPECT_EQ(c.stored, column("default_vat_rate")) << c.data.dump();
    EXPECT_EQ(c.read, fx.call("get_settings")["default_vat_rate"]) << c.data.dump();
  }
  // An array is refused outright, unlike unreadable text, which is saved as 0.0.
  const Json bad = fx.call("save_settings", {{{"default_vat_rate", Json::array()}}});
  EXPECT_EQ(false, bad["success"]);
}

// A display name that is left out is copied from the model; one that is sent wins. The last save
// sends neither, so the name comes from the default model and "Мой GPT" is not kept.
TEST_F(SettingsApi, ModelNameFollowsTheModel) {
  fx.call("save_settings", {{{"ai_model", "gpt-4o"}}});
  EXPECT_EQ("'gpt-4o'", column("ai_model"));
  EXPECT_EQ("'gpt-4o'", column("ai_model_name"));
  fx.call("save_settings", {{{"ai_model", "gpt-4o"}, {"ai_model_name", "Мой GPT"}}});
  EXPECT_EQ("'Мой GPT'", column("ai_model_name"));
  fx.call("save_settings", Json::array({Json::object()}));
  EXPECT_EQ("'gpt-3.5-turbo'", column("ai_model_name"));
}

TEST_F(SettingsApi, ReadFallbacksForAnOldRow) {
  // Direct SQL puts in NULLs and empty strings without the defaults a save would apply. Empty text
  // falls back to the default on reading, but a NULL ai_auto_suggest reads as false, although with
  // no row at all it is true. Any nonzero flag counts as true, here 3.
  sql("INSERT INTO settings (company_name, ai_endpoint_lmstudio, ai_auto_suggest, ai_provider, "
      "invoice_format, default_vat_type, ai_enabled) VALUES (NULL, '', NULL, '', NULL, '', 3)");
  const Json s = fx.call("get_settings");
  EXPECT_EQ("", s["company_name"]);
  EXPECT_EQ("http://localhost:1234/v1", s["ai_endpoint_lmstudio"]);
  EXPECT_EQ(false, s["ai_auto_suggest"]);
  EXPECT_EQ(true, s["ai_enabled"]);
  EXPECT_EQ("openai", s["ai_provider"]);
  EXPECT_EQ("СЧ-{YYYY}-{NNN}", s["invoice_format"]);
  EXPECT_EQ("22", s["default_vat_type"]);
}

// A file whose settings row predates the VAT flag and the closing-document
// formats: the row gains them as a VAT payer with the plain formats, and
// its own 20 % stays.
TEST_F(SettingsApi, AnOlderRowGainsTheFlagAndFormats) {
  // The table is made by the sqlite3 command-line tool in a separate file, so the program's own
  // schema code has not touched it before it is opened below.
  const auto path = fx.dir / "old.db";
  testing::output_of(
      {"sqlite3", path.string(),
       "CREATE TABLE settings (id INTEGER PRIMARY KEY AUTOINCREMENT, company_name TEXT, "
       "company_inn TEXT, company_kpp TEXT, company_ogrn TEXT, company_address TEXT, "
       "company_phone TEXT, company_email TEXT, company_director TEXT, company_accountant TEXT, "
       "bank_name TEXT, bank_bik TEXT, bank_corr_account TEXT, bank_settlement_account TEXT, "
       "ai_enabled INTEGER DEFAULT 0, ai_api_key TEXT, ai_model TEXT DEFAULT 'gpt-3.5-turbo', "
       "ai_prompt_template TEXT, ai_auto_suggest INTEGER DEFAULT 1, "
       "default_vat_type TEXT DEFAULT '20', default_vat_rate REAL DEFAULT 20.0, "
       "default_currency TEXT DEFAULT 'RUB', invoice_format TEXT, contract_format TEXT);"
       "INSERT INTO settings (company_name, default_vat_rate) VALUES ('ООО «Старое»', 20);"});
  // Nothing but opening and reading happens here, so the missing columns must be added or filled
  // in by these two steps. The settings are read directly because the fixture's bridge works on
  // fx.db, not on this file.
  Database old(path.string());
  const Settings s = old.settings().get_settings();
  EXPECT_EQ("ООО «Старое»", s.company_name);
  EXPECT_TRUE(s.vat_payer);
  EXPECT_EQ(20.0, s.default_vat_rate);
  EXPECT_EQ("{NNN}", s.act_format);
  EXPECT_EQ("{NNN}", s.upd_format);
}

TEST_F(SettingsApi, VatFlagAndFormatsAreSaved) {
  // An explicit false must survive the save; treating it like a missing field would turn it back
  // into true.
  ASSERT_EQ(true, fx.call("save_settings", {{{"vat_payer", false},
                                             {"act_format", "А-{YYYY}-{NNN}"},
                                             {"upd_format", "У{NNN}"}}})["success"]);
  Json s = fx.call("get_settings");
  EXPECT_EQ(false, s["vat_payer"]);
  EXPECT_EQ("А-{YYYY}-{NNN}", s["act_format"]);
  EXPECT_EQ("У{NNN}", s["upd_format"]);
  // Left out, the flag goes back to its save default: a VAT payer.
  ASSERT_EQ(true, fx.call("save_settings", Json::array({Json::object()}))["success"]);
  EXPECT_EQ(true, fx.call("get_settings")["vat_payer"]);
}

TEST_F(SettingsApi, TheAiKeyIsStoredProtected) {
  ASSERT_EQ(true, fx.call("save_settings", {{{"ai_api_key", "sk-секретный-ключ"}}})["success"]);
  const std::string stored = column("ai_api_key");
  EXPECT_EQ(std::string::npos, stored.find("sk-")) << stored;
  // Position 0 counts the opening quote added by quote(), so the stored value must begin with the
  // token itself, with nothing before it.
  EXPECT_EQ(0u, stored.find("'gAAAAA")) << stored;
  // Searching the raw bytes of the file also catches a plain copy left outside the settings
  // column.
  EXPECT_EQ(std::string::npos, read_file(fx.db->db_path()).find("sk-секретный-ключ"));
  EXPECT_EQ("sk-секретный-ключ", fx.call("get_settings")["ai_api_key"]);

  // A key stored in plain text by an earlier version is used as it is and
  // protected at the next save.
  sql("UPDATE settings SET ai_api_key = 'sk-old-plain'");
  Json s = fx.call("get_settings");
  EXPECT_EQ("sk-old-plain", s["ai_api_key"]);
  // The whole answer of get_settings is sent back as the next save, so the plain key it carries
  // must be accepted and come out protected.
  ASSERT_EQ(true, fx.call("save_settings", Json::array({s}))["success"]);
  EXPECT_EQ(0u, column("ai_api_key").find("'gAAAAA"));
  EXPECT_EQ("sk-old-plain", fx.call("get_settings")["ai_api_key"]);
}

// A failed save must be all or nothing: the new company name is valid by itself, yet it must not
// be stored when the key beside it cannot be protected.
TEST_F(SettingsApi, AKeyThatCannotBeProtectedFailsTheSaveAndKeepsTheRow) {
  fx.call("save_settings", {{{"company_name", "Было"}}});
  std::filesystem::create_directories(key_file().parent_path());
  write_file(key_file(), "испорченный ключ");
  const Json r = fx.call("save_settings", {{{"company_name", "Стало"}, {"ai_api_key", "sk-x"}}});
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r.value("error", "").find("Ключ защиты паролей")) << r.dump();
  EXPECT_EQ("Было", fx.call("get_settings")["company_name"]);
  EXPECT_NE(std::string::npos, read_file(fx.log_path).find("Ошибка save_settings: "));
}

// A recognisable AI key and a mail-style secret go through saves, reads and
// failures; they appear nowhere but in get_settings' answer.
TEST_F(SettingsApi, SecretsLeakNowhere) {
  const std::string ai_key = "CANARY-ai-4f1d9c";
  const std::string mail = "CANARY-mail-7b2e05";
  std::vector<Json> answers;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();

  answers.push_back(fx.call("save_settings", {{{"ai_api_key", ai_key}, {"ai_enabled", 1}}}));
  const std::string mail_token = encrypt_password(mail);
  EXPECT_EQ(mail, decrypt_password(mail_token));
  // Kept out of answers, because this reply has to contain the key and would fail the search at
  // the end.
  const Json settings = fx.call("get_settings");
  EXPECT_EQ(ai_key, settings["ai_api_key"]);
  // Failures of every kind around the secrets.
  answers.push_back(fx.call("save_settings", {{{"ai_api_key", {{"nested", ai_key}}}}}));
  answers.push_back(fx.call("save_settings", {{{"ai_api_key", Json::array({ai_key})}}}));
  answers.push_back(fx.call("save_settings", {{{"ai_api_key", ai_key}, {"company_name", {1}}}}));
  answers.push_back(
      fx.call("save_settings", {{{"ai_api_key", ai_key}, {"default_vat_rate", {{"x", 1}}}}}));
  answers.push_back(fx.call("create_company", {{{"name", nullptr}, {"inn", mail_token}}}));
  // A token cut short gives an empty string instead of an exception.
  EXPECT_EQ("", decrypt_password(mail_token.substr(0, 50)));
  write_file(key_file(), "сломанный");
  // Must follow the overwriting of the file: with the old key still in memory, the calls below
  // would go on working and the broken-key paths would not be reached.
  secrets::internal::forget_cached_key();  // the key file changed behind the process
  answers.push_back(fx.call("save_settings", {{{"ai_api_key", ai_key}}}));
  answers.push_back(fx.call("get_settings"));  // the stored token no longer decrypts
  EXPECT_EQ("", decrypt_password(mail_token));
  // Encrypting throws where decrypting returns "": an empty result could be mistaken for a
  // protected secret and saved, losing the password unnoticed.
  EXPECT_THROW(encrypt_password(mail), std::exception);

  // Both captures end before the checks below, so that their failure messages reach the real
  // output.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string log = read_file(fx.log_path);
  // Guards the searches that follow: an empty log would pass them without proving anything.
  EXPECT_NE(std::string::npos, log.find("Ошибка save_settings")) << "failures were logged";
  for (const std::string& canary : {ai_key, mail}) {
    EXPECT_EQ(std::string::npos, log.find(canary)) << log;
    EXPECT_EQ(std::string::npos, out.find(canary)) << out;
    EXPECT_EQ(std::string::npos, err.find(canary)) << err;
    for (const Json& a : answers) EXPECT_EQ(std::string::npos, a.dump().find(canary)) << a.dump();
    EXPECT_EQ(std::string::npos, read_file(fx.db->db_path()).find(canary));
  }
}

}  // namespace
}  // namespace quillory
