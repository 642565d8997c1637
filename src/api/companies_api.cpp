// Exposed functions of counterparties, products and contacts. Bodies throw
// on failure; the registry logs and answers (bridge.h).
#include "api/exposed.h"
#include "bridge/ui_values.h"

namespace quillory {
namespace {

// A record from the page's object along its field table (ui_values.h): a
// null name fails there with a clear message instead of reaching the NOT
// NULL column; a product sent without a rate gets 22.
Company company_from(const Json& data) { return record_from_page<Company>(data); }
Product product_from(const Json& data) { return record_from_page<Product>(data); }
Contact contact_from(const Json& data) { return record_from_page<Contact>(data); }

// The id of an update: the key "id" of the object; missing, null or not an
// integer names no row.
std::optional<int64_t> update_id(const Json& data) {
  const Json* v = find_key(data, "id");
  return v ? to_row_id(*v) : std::nullopt;
}

template <typename Record>
Json one_json(const std::optional<Record>& row) {
  return row ? row->to_dict() : Json(nullptr);
}

}  // namespace

void bind_companies_api(Registry& registry, Database& db) {
  // ---- counterparties ----
  registry.bind("get_companies", [&db](const Args&) {
    return list_text_streamed<Company>([&db](auto&& visit) { db.companies().each_company(visit); });
  });
  registry.bind("get_company", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("company_id");
    return id ? one_json(db.companies().get_company(*id)) : Json(nullptr);
  });
  registry.bind("create_company", [&db](const Args& a) {
    return created_result(db.companies().create_company(company_from(a.object("data"))));
  });
  registry.bind("update_company", [&db](const Args& a) {
    const Json& data = a.object("data");
    Company c = company_from(data);
    c.id = update_id(data);
    return success_result(db.companies().update_company(c));
  });
  registry.bind("delete_company", [&db](const Args& a) {
    const auto id = a.row_id_or_none("company_id");
    return success_result(id && db.companies().delete_company(*id));
  });

  // ---- products ----
  registry.bind("get_products", [&db](const Args&) {
    return list_text_streamed<Product>([&db](auto&& visit) { db.companies().each_product(visit); });
  });
  registry.bind("get_product", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("product_id");
    return id ? one_json(db.companies().get_product(*id)) : Json(nullptr);
  });
  registry.bind("create_product", [&db](const Args& a) {
    return created_result(db.companies().create_product(product_from(a.object("data"))));
  });
  registry.bind("update_product", [&db](const Args& a) {
    const Json& data = a.object("data");
    Product p = product_from(data);
    p.id = update_id(data);
    return success_result(db.companies().update_product(p));
  });
  registry.bind("delete_product", [&db](const Args& a) {
    const auto id = a.row_id_or_none("product_id");
    return success_result(id && db.companies().delete_product(*id));
  });

  // ---- contacts ----
  registry.bind("get_contacts",
                [&db](const Args&) { return list_text(db.companies().get_contacts()); });
  registry.bind("get_contacts_by_company", [&db](const Args& a) -> Answer {
    const auto id = a.row_id_or_none("company_id");
    if (!id) return Json::array();
    return list_text(db.companies().get_contacts_by_company(*id));
  });
  registry.bind("get_contact", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("contact_id");
    return id ? one_json(db.companies().get_contact(*id)) : Json(nullptr);
  });
  registry.bind("create_contact", [&db](const Args& a) {
    return created_result(db.companies().create_contact(contact_from(a.object("data"))));
  });
  registry.bind("update_contact", [&db](const Args& a) {
    const Json& data = a.object("data");
    Contact c = contact_from(data);
    c.id = update_id(data);
    return success_result(db.companies().update_contact(c));
  });
  registry.bind("delete_contact", [&db](const Args& a) {
    const auto id = a.row_id_or_none("contact_id");
    return success_result(id && db.companies().delete_contact(*id));
  });
}

}  // namespace quillory
