#pragma once
// Module names as folder names: each names a folder below the modules directory, so it must name
// one folder there and nothing else.

#include <string>
#include <string_view>

namespace modules {

/// Whether `name` has a ".." part, which would place the module outside the modules directory.
bool has_parent_part(std::string_view name);

/// Why `name` cannot be a module's folder below the modules directory ("it is empty", "it holds a
/// line end", "it has an empty part", "it has the part \".git\""), or empty when it can. A name
/// with a ".." part is has_parent_part()'s to refuse.
std::string unusable_folder_name(std::string_view name);

}  // namespace modules
