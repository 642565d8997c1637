#pragma once
// The MIME type a file is known by, from its name alone (the content is not
// looked at). Pure; safe from several threads.
#include <string>
#include <string_view>

namespace quillory {

// The type of a file named `name` by its extension, case ignored:
// "application/pdf" for "Счёт.PDF". Office documents, pictures, archives
// and mail; "application/octet-stream" for anything else (plain text too:
// its charset is not known from the name).
std::string mime_type_for_name(std::string_view name);

}  // namespace quillory
