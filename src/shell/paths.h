#pragma once
// Where the program finds its pages and keeps its own files.
#include <filesystem>
#include <string_view>

namespace quillory {

// The build's resource directory joined with relative_path; the directory is
// QUILLORY_RESOURCE_DIR when set, else the source tree the program was built
// from, so that build/quillory serves html/ from any working directory.
std::filesystem::path resource_path(std::string_view relative_path);

// The directory of the program's own files (temp, attachments, .email_key):
// QUILLORY_APP_DIR when set, else $XDG_DATA_HOME/quillory, else
// ~/.local/share/quillory. Not created here.
std::filesystem::path app_dir();

}  // namespace quillory
