// The one search across everything. Bodies throw on failure; the registry
// logs and answers (bridge/registry.h).
#include <algorithm>

#include "api/exposed.h"

namespace quillory {

void add_search_api(Registry& registry, Database& db) {
  registry.add(
      {"search", {{"query", ParamKind::kText}, param::limit(50)}, OnFailure::kEmptyList},
      [&db](const Args& a) {
        const int64_t limit = std::clamp<int64_t>(a.integer("limit"), 0, 500);
        Json out = Json::array();
        for (const auto& hit : db.search().search(a.text("query").value_or(""), int(limit)))
          out.push_back(hit.to_json());
        return out;
      });
}

}  // namespace quillory
