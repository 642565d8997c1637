#pragma once
// The page files the bridge serves from the html folder, and the security
// headers every answer carries (private to the bridge module).
//
// Only regular, visible files inside the folder are served: no segment of
// the path may be empty, "." or "..", or hidden (".git"), and a symlink may
// lead only to such a file inside the folder. Pure functions over the file
// system; safe from several threads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::bridge::internal {

struct PageFile {
  std::string content;
  std::string content_type;  // "text/html", "application/javascript", …
};

// The file under `root` that the decoded `url_path` ("/css/app.css") names,
// read whole; nullopt when there is none that may be served.
std::optional<PageFile> read_page(const std::filesystem::path& root, std::string_view url_path);

// The content type a page file is served with, by its extension (any case);
// "application/octet-stream" for one we do not know.
std::string content_type_of(const std::filesystem::path& path);

// The headers that go with every answer to a request for `path`: the
// content security policy (a policy of its own for the frame that shows a
// received message, with network pictures only when `pictures_allowed`),
// framing, sniffing and referrer rules, and no caching for calls.
std::vector<std::pair<std::string, std::string>> security_headers(std::string_view path,
                                                                  bool pictures_allowed);

}  // namespace quillory::bridge::internal
