// A job's reading of yt-dlp's output, line by line: progress lines become
// download_progress events at once; destination lines update the file path
// and the title that the completion will carry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "download/output_patterns.hpp"

namespace tovira {

class OutputReader {
 public:
  // The title starts as the link, the file path as empty.
  OutputReader(const AppHandle& app, std::string id, const std::string& link, std::filesystem::path folder,
               OutputPatterns patterns);

  // One decoded line, without its line end.
  void on_line(std::string_view line);

  const std::string& title() const { return title_; }
  const std::string& file_path() const { return file_path_; }

 private:
  const AppHandle& app_;
  std::string id_;
  std::filesystem::path folder_;
  OutputPatterns patterns_;
  std::string title_;
  std::string file_path_;
};

}  // namespace tovira
