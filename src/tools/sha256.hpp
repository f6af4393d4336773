// SHA-256 digests of in-memory data.
#pragma once

#include <string>
#include <string_view>

namespace tovira {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace tovira
