/*
 * Gives a studio job a temporary output beside its real one. create first sweeps the part files of
 * dead processes, then makes a uniquely named file that carries this process's id, and notes the
 * muxer ffmpeg needs when the name ends in ".part". The object owns that file: a move hands it
 * over, commit renames it onto the output and lets go of it, and discard or the destructor removes
 * it otherwise.
 */
#include "studio/part_file.hpp"

#include <utility>

#include "core/media_types.hpp"
#include "platform/platform.hpp"
#include "studio/leftovers.hpp"

namespace tovira {

std::optional<std::string> muxer_for_extension(std::string_view extension) {
  const MediaType* type = find_media_type(extension);
  if (type == nullptr) return std::nullopt;
  return std::string(type->muxer);
}

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& output) {
  const auto folder = output.parent_path();
  sweep_leftovers(folder, kPartFileBase);
  std::string extension = output.extension().native();
  // Drops the leading dot, so "clip.MP4" is looked up as "MP4".
  if (!extension.empty()) extension.erase(0, 1);
  auto format = muxer_for_extension(extension);
  // Without a known muxer the name keeps the output's extension, from which
  // ffmpeg picks the format (or refuses, as it would for the output itself).
  std::string suffix = "-" + output.filename().native() + (format ? ".part" : "");
  auto created =
      platform::create_unique_file(folder, owned_name_prefix(kPartFileBase), suffix, platform::FileAccess::usual);
  if (!created) return std::unexpected(std::move(created.error()));
  return PartFile(std::move(created->path), output, std::move(format));
}

PartFile::PartFile(std::filesystem::path path, std::filesystem::path output, std::optional<std::string> format)
    : path_(std::move(path)), output_(std::move(output)), format_(std::move(format)) {}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), output_(std::move(other.output_)), format_(std::move(other.format_)) {}

PartFile& PartFile::operator=(PartFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is removed first, since one object owns at most one file.
    discard();
    path_ = std::exchange(other.path_, {});
    output_ = std::move(other.output_);
    format_ = std::move(other.format_);
  }
  return *this;
}

PartFile::~PartFile() { discard(); }

std::expected<void, std::string> PartFile::commit() {
  std::error_code ec;
  std::filesystem::rename(path_, output_, ec);
  // On failure the path is kept, so the part file is still removed later.
  if (ec) return std::unexpected(platform::os_error_text(ec.value()));
  // Clearing the path after the rename keeps discard from deleting the finished output.
  path_.clear();
  return {};
}

void PartFile::discard() {
  // An empty path means committed, moved from or default-made: there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

}  // namespace tovira
