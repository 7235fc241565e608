/*
 * Applies each change to a working copy in turn, a change without a range replacing the whole
 * text, and writes the copy back only when every ranged change fits.
 */
#include "lsp/changes.h"

#include "lsp/text.h"

namespace fern::lsp {

bool apply_content_changes(std::string& text, const nlohmann::json& content_changes) {
  // A copy, so that a failing change returns false with the text as it was.
  std::string changed = text;
  for (const nlohmann::json& change : content_changes) {
    const std::string replacement = change.at("text").get<std::string>();
    if (!change.contains("range")) {
      changed = replacement;
      continue;
    }
    const nlohmann::json& r = change["range"];
    const TextRange range{{r["start"]["line"].get<std::int64_t>(), r["start"]["character"].get<std::int64_t>()},
                          {r["end"]["line"].get<std::int64_t>(), r["end"]["character"].get<std::int64_t>()}};
    // A later range is read against the text as the earlier changes left it.
    if (!apply_change(changed, range, replacement)) return false;
  }
  text = std::move(changed);
  return true;
}

}  // namespace fern::lsp
