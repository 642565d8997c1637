#pragma once
// Checks of a contact person's phone and e-mail as typed: a mistyped
// address means letters that never arrive and mail that is never tied to
// its counterparty. Pure functions of their text; safe from several
// threads. An empty value is not checked here (ok true).
#include <string_view>

#include "requisites/requisites_check.h"

namespace quillory {

// One address of the form name@domain.zone: no spaces, one @, a domain of
// at least two parts (Cyrillic domains such as почта.рф included).
RequisiteCheck check_email_address(std::string_view email);

// One or more phone numbers (separated by «,» or «;»), each of 5 to 15
// digits with the usual + ( ) - . and spaces between them, and an optional
// extension («доб. 123»).
RequisiteCheck check_phone(std::string_view phone);

}  // namespace quillory
