#pragma once
// The ready contract templates a new user starts from: services, supply
// and lease, written with the placeholders of contract_text.h (the parties
// «в лице» in the genitive, the amount in words). Plain data; safe from
// several threads.
#include <vector>

#include "models/records.h"

namespace quillory {

// The three templates, each with its clauses, appendix and role names;
// names are unique among them and begin with «Договор № {number}».
std::vector<ContractTemplate> starter_templates();

}  // namespace quillory
