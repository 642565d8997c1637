// Exposed functions of mail tasks and message templates. Bodies throw on
// failure; the registry logs and answers (registry.h).

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "util/text.h"

namespace quillory {
namespace {

std::optional<int64_t> saved_id(const Json& data) {
  const Json* v = find_key(data, "id");
  const auto id = v ? to_row_id(*v) : std::nullopt;
  return id && *id != 0 ? id : std::nullopt;
}

// The variables as the pages have always stored them: JSON with ", " and
// ": " between items and only ASCII characters, so the stored text is the
// same whatever program wrote it.
void append_variables_json(std::string& out, const Json& value) {
  if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      append_variables_json(out, value[i]);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value.items()) {
      if (!first) out += ", ";
      first = false;
      append_ascii_json_string(out, key);
      out += ": ";
      append_variables_json(out, item);
    }
    out += '}';
  } else if (value.is_string()) {
    append_ascii_json_string(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

std::string variables_json_from(const Json& data) {
  const Json* v = find_key(data, "variables");
  if (!v) return "[]";
  std::string out;
  append_variables_json(out, *v);
  return out;
}

// A due date the page left out is stored as empty text, not null.
OptText due_date_from(const Json& data) {
  const Json* v = find_key(data, "due_date");
  return v ? to_text(*v) : OptText(std::string());
}

}  // namespace

void add_mail_tasks_api(Registry& registry, Database& db) {
  // ---- tasks ----
  registry.add(
      {"get_email_tasks", {{"status", ParamKind::kText, Json(nullptr)}}, OnFailure::kEmptyList},
      [&db](const Args& a) {
        Json out = Json::array();
        for (const auto& row : db.mail_tasks().get_email_tasks(a.text("status"))) {
          Json task = row.task.to_dict();
          if (row.company_name) task["company_name"] = *row.company_name;
          out.push_back(std::move(task));
        }
        return out;
      });
  registry.add({"create_email_task", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
    const Json& data = a.object("data");
    EmailTask task = record_from_page<EmailTask>(data);
    task.due_date = due_date_from(data);
    task.status = "open";  // every new task is open, whatever the page says
    return created_result(db.mail_tasks().create_email_task(task));
  });
  registry.add({"update_email_task", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
    const Json& data = a.object("data");
    // A complete rewrite of title, due date and status: keys left out take
    // their defaults; the links are never touched.
    EmailTask task = record_from_page<EmailTask>(data);
    task.id = saved_id(data);
    task.due_date = due_date_from(data);
    return success_result(db.mail_tasks().update_email_task(task));
  });
  registry.add({"delete_email_task", {param::task_id}, OnFailure::kResult}, [&db](const Args& a) {
    return success_result(db.mail_tasks().delete_email_task(a.row_id("task_id")));
  });

  // ---- message templates ----
  registry.add({"get_email_templates", {}, OnFailure::kEmptyList},
               [&db](const Args&) { return list_text(db.mail_tasks().get_email_templates()); });
  registry.add({"save_email_template", {param::data}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Json& data = a.object("data");
                 EmailTemplate tpl = record_from_page<EmailTemplate>(data);
                 tpl.id = saved_id(data);
                 tpl.variables_json = variables_json_from(data);
                 if (tpl.id) return success_result(db.mail_tasks().update_email_template(tpl));
                 return created_result(db.mail_tasks().create_email_template(tpl));
               });
  registry.add(
      {"delete_email_template", {param::email_template_id}, OnFailure::kResult},
      [&db](const Args& a) {
        return success_result(db.mail_tasks().delete_email_template(a.row_id("template_id")));
      });
}

}  // namespace quillory
