#include "bridge/static_pages.h"

#include <map>

#include "util/file_io.h"
#include "util/text.h"

namespace quillory::bridge::internal {
namespace {

// Pages may load only our own scripts and styles and may not be framed.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// The frame that shows a received HTML message. A frame written from the
// page itself would inherit the policy above: no inline styles, which most
// letters are made of, and no pictures even when allowed. So the page
// writes the cleaned message into this one document, fetched with a policy
// of its own: inline styles, pictures only as data: unless the reader has
// allowed them for the message ("?pictures=1"), nothing else; framed by our
// pages only and sandboxed (no scripts, no top navigation) even when opened
// on its own.
constexpr std::string_view kMailFramePath = "/mail-frame.html";
constexpr const char* kMailFramePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'self'; sandbox allow-same-origin";
constexpr const char* kMailFramePicturesPolicy =
    "default-src 'none'; img-src data: http: https:; style-src 'unsafe-inline'; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'self'; sandbox allow-same-origin";

// A path of the page folder may name only visible things: no segment
// empty of meaning ("", ".", ".."), none hidden (".git"), no NUL.
bool is_plain_page_path(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name[0] == '.' || name.find('\0') != std::string::npos) return false;
  }
  return true;
}

}  // namespace

std::string content_type_of(const std::filesystem::path& path) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".avif", "image/avif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
  };
  const auto it = kTypes.find(ascii_lower(path.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

std::optional<PageFile> read_page(const std::filesystem::path& root, std::string_view url_path) {
  if (url_path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path relative = std::filesystem::path(url_path).relative_path();
  if (relative.empty() || !is_plain_page_path(relative)) return std::nullopt;
  std::error_code ec;
  const auto real_root = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  const auto real = std::filesystem::canonical(real_root / relative, ec);
  if (ec) return std::nullopt;
  // Symlinks are followed, but the file they lead to must lie in the
  // folder and be visible there too.
  const auto inside = real.lexically_relative(real_root);
  if (inside.empty() || *inside.begin() == ".." || !is_plain_page_path(inside)) return std::nullopt;
  // The real path has no links left; one that appears there since is not
  // followed. Only a regular file is read (a folder or a pipe is no page).
  auto content = read_file_if_any(real, /*no_follow=*/true);
  if (!content) return std::nullopt;
  return PageFile{std::move(*content), content_type_of(real)};
}

std::vector<std::pair<std::string, std::string>> security_headers(std::string_view path,
                                                                  bool pictures_allowed) {
  const bool mail_frame = path == kMailFramePath;
  const char* policy = !mail_frame        ? kContentSecurityPolicy
                       : pictures_allowed ? kMailFramePicturesPolicy
                                          : kMailFramePolicy;
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", policy},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", mail_frame ? "SAMEORIGIN" : "DENY"},
      // The start URL carries a launch code: never send it on.
      {"Referrer-Policy", "no-referrer"},
  };
  if (path.rfind("/api/", 0) == 0 || path.rfind("/bridge/", 0) == 0)
    headers.emplace_back("Cache-Control", "no-store");
  return headers;
}

}  // namespace quillory::bridge::internal
