#pragma once
// Parameters that several exposed functions share, so that a name, a kind
// and the words of a message are the same wherever the parameter appears.
// A parameter only one function takes is written where that function is
// added.
#include <optional>

#include "bridge/registry.h"

namespace quillory::param {

inline const Param data{"data", ParamKind::kObject};
inline const Param file_path{"file_path", ParamKind::kText};

// Counterparties, products and contacts: an id that is no integer names no
// row, and the call answers as for a missing row.
inline const Param company_ref{"company_id", ParamKind::kRowIdOrNone};
inline const Param product_ref{"product_id", ParamKind::kRowIdOrNone};
inline const Param contact_ref{"contact_id", ParamKind::kRowIdOrNone};

// Everywhere else a row id that does not convert fails the call; a missing
// one fails with "Не передан {label}".
inline const Param company_id{"company_id", ParamKind::kRowId, std::nullopt, "номер контрагента"};
inline const Param contract_id{"contract_id", ParamKind::kRowId, std::nullopt, "номер договора"};
inline const Param template_id{"template_id", ParamKind::kRowId, std::nullopt, "номер шаблона"};
inline const Param invoice_id{"invoice_id", ParamKind::kRowId, std::nullopt, "номер счёта"};
inline const Param account_id{"account_id", ParamKind::kRowId, std::nullopt,
                              "номер почтового ящика"};
inline const Param email_id{"email_id", ParamKind::kRowId, std::nullopt, "номер письма"};
inline const Param task_id{"task_id", ParamKind::kRowId, std::nullopt, "номер задачи"};
inline const Param email_template_id{"template_id", ParamKind::kRowId, std::nullopt,
                                     "номер шаблона письма"};

// How many rows a list answers when the page does not say.
inline Param limit(int rows) { return Param{"limit", ParamKind::kInteger, Json(rows)}; }

}  // namespace quillory::param
