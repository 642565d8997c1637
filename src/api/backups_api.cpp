// Exposed functions of backups. Bodies throw on failure; the registry logs
// and answers (bridge/registry.h).
#include "api/exposed.h"
#include "backup/backups.h"

namespace quillory {
namespace {

const Param backup_name{"name", ParamKind::kText};

// A missing name becomes an empty string, so restore and remove are still called and have to deal
// with it themselves.
std::string name_from(const Args& a) { return a.text("name").value_or(""); }

}  // namespace

// The handlers hold the database by reference, so it must outlive the registry's use of them.
void add_backups_api(Registry& registry, Database& db) {
  // The places are looked up on every call: the folder is a setting the
  // user may change while the program runs.
  registry.add({"create_backup", {}, OnFailure::kResult}, [&db](const Args&) {
    const BackupInfo info = Backups(db, program_backup_places(db)).create(BackupKind::kManual);
    return Json{{"success", true}, {"name", info.name}, {"size", info.size}};
  });
  registry.add({"get_backups", {}, OnFailure::kEmptyList}, [&db](const Args&) {
    Json out = Json::array();
    for (const auto& b : Backups(db, program_backup_places(db)).list()) out.push_back(b.to_json());
    return out;
  });
  registry.add({"restore_backup", {backup_name}, OnFailure::kResult}, [&db](const Args& a) {
    Backups(db, program_backup_places(db)).restore(name_from(a));
    return Json{{"success", true}};
  });
  // A delete that throws answers a plain false through the last lambda, not an error object as
  // restore_backup does.
  registry.add(
      {"delete_backup", {backup_name}, OnFailure::kFallback},
      [&db](const Args& a) {
        return Json(Backups(db, program_backup_places(db)).remove(name_from(a)));
      },
      [] { return Json(false); });
  // Progress is read without a Backups object: each handler builds its own short-lived one, so the
  // state cannot live in an instance.
  registry.add({"get_backup_progress", {}, OnFailure::kEmptyObject},
               [](const Args&) { return Backups::progress().to_json(); });
  registry.add({"get_backup_folder", {}, OnFailure::kEmptyObject}, [&db](const Args&) {
    // The path is made absolute first because a bare "app.db" has an empty parent, while
    // "/work/app.db" gives "/work".
    const auto data_dir = std::filesystem::absolute(db.db_path()).parent_path();
    return Json{{"folder", backup_folder(data_dir).string()},
                {"default_folder", default_backup_folder(data_dir).string()}};
  });
  registry.add({"set_backup_folder", {{"folder", ParamKind::kText}}, OnFailure::kResult},
               [&db](const Args& a) {
                 // Must be derived exactly as in get_backup_folder, or the folder would be saved
                 // for one data directory and looked up for another.
                 const auto data_dir = std::filesystem::absolute(db.db_path()).parent_path();
                 set_backup_folder(data_dir, a.text("folder").value_or(""));
                 return Json{{"success", true}};
               });
}

}  // namespace quillory
