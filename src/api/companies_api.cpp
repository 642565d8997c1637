// Exposed functions of counterparties, products and contacts. Bodies throw
// on failure; the registry logs and answers (bridge/registry.h).
#include <stdexcept>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "requisites/contact_check.h"
#include "util/text.h"

namespace quillory {
namespace {

// The id of an update: the key "id" of the object; missing, null or not an
// integer names no row.
std::optional<int64_t> update_id(const Json& data) {
  const Json* v = find_key(data, "id");
  return v ? to_row_id(*v) : std::nullopt;
}

// The five functions of a reference list, alike for each of its records:
// get_{many} (the whole list, written while its rows are read), get_{one},
// create_{one}, update_{one} and delete_{one}. The record comes from the
// page's object along its field table (ui_values.h): a null name fails there
// with a clear message instead of reaching the NOT NULL column; a product
// sent without a rate gets 22. An id that names no row answers null, or
// false for a delete; `store_of` gives the list's RecordStore. `check` may
// tidy the record and throws with the user's message when it must not be
// stored.
template <class R, class StoreOf, class Check>
void add_record_family(Registry& registry, const std::string& one, const std::string& many,
                       const Param& id, StoreOf store_of, Check check) {
  const char* id_name = id.name;
  registry.add({"get_" + many, {}, OnFailure::kEmptyList}, [store_of](const Args&) {
    return list_text_streamed<R>([&store_of](auto&& visit) { store_of().each(visit); });
  });
  registry.add({"get_" + one, {id}, OnFailure::kNull}, [store_of, id_name](const Args& a) -> Json {
    const auto row = a.row_id_or_none(id_name);
    if (!row) return nullptr;
    const std::optional<R> record = store_of().get(*row);
    return record ? record->to_dict() : Json(nullptr);
  });
  registry.add({"create_" + one, {param::data}, OnFailure::kResult},
               [store_of, check](const Args& a) {
                 R record = record_from_page<R>(a.object("data"));
                 check(record);
                 return created_result(store_of().create(record));
               });
  registry.add({"update_" + one, {param::data}, OnFailure::kResult},
               [store_of, check](const Args& a) {
                 const Json& data = a.object("data");
                 R record = record_from_page<R>(data);
                 record.id = update_id(data);
                 check(record);
                 return success_result(store_of().update(record));
               });
  registry.add({"delete_" + one, {id}, OnFailure::kResult}, [store_of, id_name](const Args& a) {
    const auto row = a.row_id_or_none(id_name);
    return success_result(row && store_of().remove(*row));
  });
}

// A contact's address is what incoming mail is matched by, and its phone is
// dialled from the card: a typo in either is refused with what is wrong,
// and the spaces around them are not kept.
void check_contact(Contact& contact) {
  contact.email = std::string(trim_space(contact.email));
  contact.phone = std::string(trim_space(contact.phone));
  for (const RequisiteCheck& c : {check_email_address(contact.email), check_phone(contact.phone)})
    if (!c.ok) throw std::invalid_argument(c.message);
}

}  // namespace

void add_companies_api(Registry& registry, Database& db) {
  add_record_family<Company>(
      registry, "company", "companies", param::company_ref, [&db] { return db.companies(); },
      [](Company&) {});
  add_record_family<Product>(
      registry, "product", "products", param::product_ref, [&db] { return db.products(); },
      [](Product&) {});
  add_record_family<Contact>(
      registry, "contact", "contacts", param::contact_ref, [&db] { return db.contacts(); },
      check_contact);

  // The ordinary way to put a counterparty away: unlike delete_company it
  // keeps its invoices, contracts and contacts, and can be undone.
  registry.add(
      {"archive_company",
       {param::company_ref, Param{"archived", ParamKind::kJson, Json(true)}},
       OnFailure::kResult},
      [&db](const Args& a) {
        const auto id = a.row_id_or_none("company_id");
        return success_result(id && db.companies().set_archived(*id, to_flag(a.json("archived"))));
      });

  registry.add({"get_contacts_by_company", {param::company_ref}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Answer {
                 const auto id = a.row_id_or_none("company_id");
                 if (!id) return Json::array();
                 return list_text(db.contacts().by_company(*id));
               });
}

}  // namespace quillory
