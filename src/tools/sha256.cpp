/*
 * Computes a SHA-256 hex digest with GLib's GChecksum, which a unique_ptr with a custom deleter
 * frees on every return path.
 */
#include "tools/sha256.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace tovira {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

std::string sha256_hex(std::string_view data) {
  std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  // g_checksum_update takes a signed length; feed very large data in pieces.
  constexpr std::size_t kChunk = std::size_t{1} << 30;
  // Example: 3 GiB of data goes in as three 1 GiB updates. Empty data skips the loop, and the
  // digest is read from the untouched checksum.
  while (!data.empty()) {
    std::size_t n = std::min(data.size(), kChunk);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(n));
    data.remove_prefix(n);
  }
  return g_checksum_get_string(checksum.get());
}

}  // namespace tovira
