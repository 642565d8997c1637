/*
 * Turns records into JSON objects and rouble amounts into whole kopecks. Flat records leave the
 * work to fields_to_dict; those that own lists run it first and then append the lists by hand, so
 * these keys come last in the ordered object.
 */
#include "models/records.h"

#include <cmath>
#include <limits>

#include "util/money.h"

namespace quillory {

Json Company::to_dict() const { return fields_to_dict(*this); }
Json Product::to_dict() const { return fields_to_dict(*this); }
Json Contract::to_dict() const { return fields_to_dict(*this); }
Json InvoiceItem::to_dict() const { return fields_to_dict(*this); }
Json Settings::to_dict() const { return fields_to_dict(*this); }
Json ContractTemplateClause::to_dict() const { return fields_to_dict(*this); }
Json ContractTemplateAppendix::to_dict() const { return fields_to_dict(*this); }
Json Contact::to_dict() const { return fields_to_dict(*this); }
Json EmailAccount::to_dict() const { return fields_to_dict(*this); }
Json Email::to_dict() const { return fields_to_dict(*this); }
Json EmailAttachment::to_dict() const { return fields_to_dict(*this); }
Json EmailTask::to_dict() const { return fields_to_dict(*this); }
Json EmailTemplate::to_dict() const { return fields_to_dict(*this); }
Json DocumentSending::to_dict() const { return fields_to_dict(*this); }
Json Payment::to_dict() const { return fields_to_dict(*this); }

int64_t to_kopecks(double roubles) {
  if (const auto k = kopecks_of(roubles)) return *k;
  // Nothing a page or a statement can store reaches here (amounts are
  // checked on the way in); a sum that does keeps its sign and saturates.
  if (std::isnan(roubles)) return 0;
  // NaN has to be handled before this comparison: NaN < 0 is false, so it would come out as the
  // largest amount. Minus infinity gives the int64 minimum.
  return roubles < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

Json ClosingDocument::to_dict() const { return fields_to_dict(*this); }
Json SupplierInvoiceItem::to_dict() const { return fields_to_dict(*this); }

Json SupplierInvoice::to_dict() const {
  Json out = fields_to_dict(*this, 1);
  // emplace_back goes straight to the vector under the ordered object and does not look for an
  // existing key, so "items" must not already be there.
  out.get_ref<Json::object_t&>().emplace_back("items", to_dict_list(items));
  return out;
}

Json Invoice::to_dict() const {
  Json out = fields_to_dict(*this, 1);
  out.get_ref<Json::object_t&>().emplace_back("items", to_dict_list(items));
  return out;
}

Json ContractTemplate::to_dict() const {
  // A nonzero stored count wins over the list, so a template with its clauses not filled in can
  // still report 12. Zero means not set: with three clauses present the result is 3.
  const int64_t n_clauses = clauses_count != 0 ? clauses_count : int64_t(clauses.size());
  const int64_t n_appendixes =
      appendixes_count != 0 ? appendixes_count : int64_t(appendixes.size());
  Json out = fields_to_dict(*this, 4);
  auto& object = out.get_ref<Json::object_t&>();
  // The order of these four calls is the key order in the output.
  object.emplace_back("clauses", to_dict_list(clauses));
  object.emplace_back("appendixes", to_dict_list(appendixes));
  object.emplace_back("clauses_count", n_clauses);
  object.emplace_back("appendixes_count", n_appendixes);
  return out;
}

}  // namespace quillory
