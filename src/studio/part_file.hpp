// The file that ffmpeg writes instead of a studio job's output: made beside
// the output, hidden, under a name the library does not list, and renamed
// onto the output only when the job has succeeded. Until then an existing
// file at the output stays as it was; a job that fails or is cancelled
// leaves nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tovira {

inline constexpr std::string_view kPartFileBase = ".tovira-part-";

class PartFile {
 public:
  // Sweeps the part files of killed runs from the output's folder first.
  static std::expected<PartFile, std::string> create(const std::filesystem::path& output);

  PartFile() = default;  // holds no file

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();  // removes the file unless committed

  const std::filesystem::path& path() const { return path_; }
  // ffmpeg's name for the output's format when the part file's name does not
  // tell it (it ends in ".part" for the known media types, core/media_types).
  const std::optional<std::string>& format() const { return format_; }
  // Renames the part file onto the output; the system text on failure.
  std::expected<void, std::string> commit();
  void discard();

 private:
  PartFile(std::filesystem::path path, std::filesystem::path output, std::optional<std::string> format);
  std::filesystem::path path_;
  std::filesystem::path output_;
  std::optional<std::string> format_;
};

// ffmpeg's muxer for a known media type, by extension (without the dot, in
// any case).
std::optional<std::string> muxer_for_extension(std::string_view extension);

}  // namespace tovira
