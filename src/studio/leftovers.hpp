// Files that a studio job keeps only while it runs (concat lists, outputs
// being written) carry the id of the process that made them, so a later
// run can remove those of a process that was killed before it could.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// `base` followed by this process's id and "_": the start of the name of
// such a file made now.
std::string owned_name_prefix(std::string_view base);

// The process id in a name that starts with `base`, digits and "_".
std::optional<long> owner_of_name(std::string_view file_name, std::string_view base);

// Removes the files of `folder` named by `base` whose process is gone.
// Errors are ignored: a file that stays is swept by a later run.
void sweep_leftovers(const std::filesystem::path& folder, std::string_view base);

}  // namespace tovira
