// HTML to text through gumbo (an HTML5 parser: it never fails, whatever the
// markup). The tree is walked with an explicit stack, so a deeply nested
// page costs memory, never the call stack.
#include <gumbo.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ai/extract/text_rules.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

// gumbo allocates for every node, attribute and text buffer; with malloc
// that is most of its time on a large page. One arena per parse, released
// whole at the end: gumbo's frees become no-ops and the tree needs no
// gumbo_destroy_output walk.
class Arena {
 public:
  static void* allocate(void* self, size_t size) { return static_cast<Arena*>(self)->take(size); }
  static void release(void*, void*) {}

 private:
  static constexpr size_t kChunk = 1u << 20;
  void* take(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (size > kChunk / 4) return blocks_.emplace_back(new char[size]).get();
    if (left_ < size) {
      current_ = blocks_.emplace_back(new char[kChunk]).get();
      left_ = kChunk;
    }
    void* p = current_;
    current_ += size;
    left_ -= size;
    return p;
  }
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* current_ = nullptr;
  size_t left_ = 0;
};

bool is_dropped(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return false;
  const GumboTag tag = node->v.element.tag;
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_META ||
         tag == GUMBO_TAG_LINK;
}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
  }
}

// The line boundaries of Python's str.splitlines(), which the folding rule
// is defined by: LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS, PS.
bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x1c || c == 0x1d ||
         c == 0x1e || c == 0x85 || c == 0x2028 || c == 0x2029;
}

void add_pieces(std::string_view line, std::string& out) {
  line = trim_space(line);
  size_t start = 0;
  while (start <= line.size()) {
    size_t cut = line.find("  ", start);
    if (cut == std::string_view::npos) cut = line.size();
    const std::string_view piece = trim_space(line.substr(start, cut - start));
    if (!piece.empty()) {
      if (!out.empty()) out.push_back(' ');
      out.append(piece);
    }
    start = cut + 2;
  }
}

}  // namespace

std::string fold_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t line_start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    const auto cp = next_code_point(text, pos);
    if (!cp || !is_line_break(*cp)) continue;
    add_pieces(text.substr(line_start, at - line_start), out);
    if (*cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    line_start = pos;
  }
  add_pieces(text.substr(line_start), out);
  return out;
}

std::string html_to_text(std::string_view html_bytes) {
  const std::string html = decode_html_bytes(html_bytes);
  Arena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate;
  options.deallocator = &Arena::release;
  options.userdata = &arena;
  options.max_errors = 0;  // parse errors are of no use here and cost memory
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  if (!output) return "";

  std::string text;
  text.reserve(html.size() / 2);
  std::vector<std::pair<const GumboNode*, unsigned>> stack;
  stack.emplace_back(output->document, 0);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const GumboVector* children = children_of(node);
    if (!children || next >= children->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(children->data[next++]);
    switch (child->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: text.append(child->v.text.text); break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (!is_dropped(child)) stack.emplace_back(child, 0);
        break;
      default: break;  // comments
    }
  }
  return fold_html_text(text);
}

}  // namespace quillory::extract
