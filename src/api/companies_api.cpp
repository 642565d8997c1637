// Exposed functions of counterparties, products and contacts. Bodies throw
// on failure; the registry logs and answers (bridge.h).
#include "api/exposed.h"
#include "bridge/ui_values.h"

namespace quillory {
namespace {

// A record from the page's object: missing keys take the defaults, present
// keys are converted as sent, other keys are ignored. A null name fails
// here with a clear message instead of reaching the NOT NULL column.
Company company_from(const Json& data) {
  Company c;
  c.name = required_text_field(data, "name");
  c.inn = plain_text_field(data, "inn");
  c.kpp = plain_text_field(data, "kpp");
  c.ogrn = plain_text_field(data, "ogrn");
  c.legal_address = plain_text_field(data, "legal_address");
  c.bank_name = plain_text_field(data, "bank_name");
  c.bik = plain_text_field(data, "bik");
  c.corr_account = plain_text_field(data, "corr_account");
  c.settlement_account = plain_text_field(data, "settlement_account");
  c.director = plain_text_field(data, "director");
  c.contact_person = plain_text_field(data, "contact_person");
  c.phone = plain_text_field(data, "phone");
  c.email = plain_text_field(data, "email");
  return c;
}

Product product_from(const Json& data) {
  Product p;
  p.name = required_text_field(data, "name");
  p.unit = plain_text_field(data, "unit");
  p.price = real_field(data, "price", 0.0);
  p.vat_rate = real_field(data, "vat_rate", 22.0);
  p.description = plain_text_field(data, "description");
  p.is_according_to_contract = flag_field(data, "is_according_to_contract", false);
  p.periodicity_type = plain_text_field(data, "periodicity_type", "none");
  return p;
}

Contact contact_from(const Json& data) {
  Contact c;
  c.company_id = integer_field(data, "company_id", 0);
  c.name = required_text_field(data, "name");
  c.email = plain_text_field(data, "email");
  c.phone = plain_text_field(data, "phone");
  c.notes = plain_text_field(data, "notes");
  return c;
}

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
  registry.bind("get_companies", [&db](const Args&) { return to_dict_list(db.get_companies()); });
  registry.bind("get_company", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("company_id");
    return id ? one_json(db.get_company(*id)) : Json(nullptr);
  });
  registry.bind("create_company",
                [&db](const Args& a) { return created_result(db.create_company(company_from(a.object("data")))); });
  registry.bind("update_company", [&db](const Args& a) {
    const Json& data = a.object("data");
    Company c = company_from(data);
    c.id = update_id(data);
    return success_result(db.update_company(c));
  });
  registry.bind("delete_company", [&db](const Args& a) {
    const auto id = a.row_id_or_none("company_id");
    return success_result(id && db.delete_company(*id));
  });

  // ---- products ----
  registry.bind("get_products", [&db](const Args&) { return to_dict_list(db.get_products()); });
  registry.bind("get_product", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("product_id");
    return id ? one_json(db.get_product(*id)) : Json(nullptr);
  });
  registry.bind("create_product",
                [&db](const Args& a) { return created_result(db.create_product(product_from(a.object("data")))); });
  registry.bind("update_product", [&db](const Args& a) {
    const Json& data = a.object("data");
    Product p = product_from(data);
    p.id = update_id(data);
    return success_result(db.update_product(p));
  });
  registry.bind("delete_product", [&db](const Args& a) {
    const auto id = a.row_id_or_none("product_id");
    return success_result(id && db.delete_product(*id));
  });

  // ---- contacts ----
  registry.bind("get_contacts", [&db](const Args&) { return to_dict_list(db.get_contacts()); });
  registry.bind("get_contacts_by_company", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("company_id");
    return id ? to_dict_list(db.get_contacts_by_company(*id)) : Json::array();
  });
  registry.bind("get_contact", [&db](const Args& a) -> Json {
    const auto id = a.row_id_or_none("contact_id");
    return id ? one_json(db.get_contact(*id)) : Json(nullptr);
  });
  registry.bind("create_contact",
                [&db](const Args& a) { return created_result(db.create_contact(contact_from(a.object("data")))); });
  registry.bind("update_contact", [&db](const Args& a) {
    const Json& data = a.object("data");
    Contact c = contact_from(data);
    c.id = update_id(data);
    return success_result(db.update_contact(c));
  });
  registry.bind("delete_contact", [&db](const Args& a) {
    const auto id = a.row_id_or_none("contact_id");
    return success_result(id && db.delete_contact(*id));
  });
}

}  // namespace quillory
