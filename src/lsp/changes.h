// The changes of a didChange notification, as the server and its
// supervisor both apply them to a document's text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fern::lsp {

// Applies `contentChanges` (whole texts, or ranges replaced) in order, all
// or none: false, with the text as it was, when a range does not fit.
// Throws nlohmann::json::exception for changes of the wrong shape.
bool apply_content_changes(std::string& text, const nlohmann::json& content_changes);

}  // namespace fern::lsp
