// Backups through the real bridge: the answers the pages read, and a
// restore the running program answers from at once, stored secrets included.
#include <gtest/gtest.h>

#include "secrets/secrets.h"
#include "support/test_support.h"

namespace quillory {
namespace {
namespace fs = std::filesystem;
using testing::BridgeFixture;

// Takes a database through backup, change, restore and return, then tries refused names and a
// changed folder. Backup names are not built by the tests but taken from create_backup or
// get_backups and handed to restore_backup or delete_backup. The order of steps matters: what is
// saved after a backup is what its restore must undo.
class BackupsApi : public ::testing::Test {
 protected:
  // The names keep the order of get_companies, which the expected lists rely on: «Лютик» comes
  // before «Ромашка» although it was created later.
  Json company_names() const {
    Json names = Json::array();
    for (const auto& c : fx.call("get_companies")) names.push_back(c["name"]);
    return names;
  }
  BridgeFixture fx;
};

TEST_F(BackupsApi, RestoreAnswersWithTheRestoredDataAndSecretsWithoutARestart) {
  fx.call("create_company", Json::array({{{"name", "ООО «Ромашка»"}}}));
  // The settings are read whole, changed in one member and saved back; the same copy is used again
  // for the second key.
  Json settings = fx.call("get_settings");
  settings["ai_api_key"] = "sk-секретный-ключ";
  ASSERT_EQ(true, fx.call("save_settings", Json::array({settings}))["success"]);

  const Json made = fx.call("create_backup");
  ASSERT_EQ(true, made["success"]) << made;
  EXPECT_GT(made["size"].get<int64_t>(), 0);
  const Json listed = fx.call("get_backups");
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(made["name"], listed[0]["name"]);
  EXPECT_EQ("manual", listed[0]["kind"]);
  EXPECT_EQ(made["size"], listed[0]["size"]);

  // Later work, and a lost key: a new one protects a new secret.
  fx.call("create_company", Json::array({{{"name", "ООО «Лютик»"}}}));
  // Both steps come before the save, so that the new secret is not stored under the old key. From
  // here on the old key is left only in the backup, and reading the old secret after the restore
  // shows that the key came back with the data.
  fs::remove(protection_key_file());
  forget_protection_key();
  settings["ai_api_key"] = "sk-новый";
  ASSERT_EQ(true, fx.call("save_settings", Json::array({settings}))["success"]);

  EXPECT_EQ(Json({{"success", true}}), fx.call("restore_backup", Json::array({made["name"]})));
  EXPECT_EQ(Json::array({"ООО «Ромашка»"}), company_names());
  EXPECT_EQ("sk-секретный-ключ", fx.call("get_settings")["ai_api_key"])
      << "the restored key must read the restored secrets";
  const Json after = fx.call("get_backups");
  // The restore added a backup of its own, listed ahead of the manual one. The way back below
  // takes entry 0 and relies on that order.
  ASSERT_EQ(2u, after.size());
  EXPECT_EQ("auto", after[0]["kind"]) << "the replaced state is kept";

  // …and going back to it brings the later state and its key.
  ASSERT_EQ(true, fx.call("restore_backup", Json::array({after[0]["name"]}))["success"]);
  EXPECT_EQ(Json::array({"ООО «Лютик»", "ООО «Ромашка»"}), company_names());
  EXPECT_EQ("sk-новый", fx.call("get_settings")["ai_api_key"]);
}

TEST_F(BackupsApi, RefusalsAreRussianAnswers) {
  // The name has the form of a backup's but no such file exists; the error quotes it in full.
  const Json missing =
      fx.call("restore_backup", Json::array({"quillory-2026-01-01_00-00-00-manual.qbk"}));
  EXPECT_EQ(false, missing["success"]);
  EXPECT_EQ("Нет резервной копии с именем «quillory-2026-01-01_00-00-00-manual.qbk»",
            missing["error"]);
  // From the "backups" folder this name leads up to the live database beside it. Both functions
  // must refuse it, and the file must still be there afterwards. delete_backup answers with a
  // plain false, not an object.
  EXPECT_EQ(false, fx.call("restore_backup", Json::array({"../quillory.db"}))["success"]);
  EXPECT_EQ(false, fx.call("delete_backup", Json::array({"../quillory.db"})));
  EXPECT_TRUE(fs::exists(fx.dir / "quillory.db"));

  const Json folder = fx.call("get_backup_folder");
  // Until a folder is chosen, the one in use is the default.
  EXPECT_EQ((fx.dir / "backups").string(), folder["folder"]);
  EXPECT_EQ(folder["folder"], folder["default_folder"]);
  const Json relative = fx.call("set_backup_folder", Json::array({"usb/copies"}));
  EXPECT_EQ(false, relative["success"]);
  EXPECT_NE(std::string::npos, relative["error"].get<std::string>().find("полный путь"));

  // The test does not create this folder, yet the backup must land in it.
  const std::string usb = (fx.dir / "usb" / "Копии").string();
  EXPECT_EQ(true, fx.call("set_backup_folder", Json::array({usb}))["success"]);
  const Json made = fx.call("create_backup");
  EXPECT_TRUE(fs::exists(fs::path(usb) / made["name"].get<std::string>()));
  EXPECT_EQ(true, fx.call("delete_backup", Json::array({made["name"]})));
  EXPECT_EQ(Json::array(), fx.call("get_backups"));
  EXPECT_EQ(false, fx.call("get_backup_progress")["running"]);
}

}  // namespace
}  // namespace quillory
