// Takes one file out of a zip archive held in memory, for release assets
// that ship a program zipped. Whatever the archive's other entries say, only
// the bytes of the named entry come out, and nothing is written anywhere.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tovira {

// The content of the regular-file entry whose path is exactly `name`, read
// to at most `max_bytes`. Refuses an archive that is damaged, holds the name
// twice, or has any entry whose path is absolute or climbs out of the
// archive's folder (such an archive is not what a release publishes).
std::expected<std::string, std::string> extract_zip_entry(std::string_view archive, std::string_view name,
                                                          std::size_t max_bytes);

}  // namespace tovira
