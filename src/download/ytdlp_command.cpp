#include "download/ytdlp_command.hpp"

#include "download/job_files.hpp"
#include "download/marked_output.hpp"

namespace tovira {

std::vector<std::string> quality_arguments(std::string_view quality) {
  // Byte-exact: "Best" is not "best" and takes the fallback.
  if (quality == "best") {
    return {"-f", "bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio/best", "--merge-output-format", "mp4"};
  }
  if (quality == "1080p") {
    return {"-f", "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/best[height<=1080]", "--merge-output-format",
            "mp4"};
  }
  if (quality == "720p") {
    return {"-f", "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/best[height<=720]", "--merge-output-format",
            "mp4"};
  }
  if (quality == "audio_mp3") return {"-x", "--audio-format", "mp3", "--audio-quality", "320K"};
  if (quality == "audio_m4a") return {"-x", "--audio-format", "m4a"};
  return {"-f", "bestvideo+bestaudio/best", "--merge-output-format", "mp4"};
}

bool converts_download(std::string_view quality) { return quality == "audio_mp3" || quality == "audio_m4a"; }

std::vector<std::string> ytdlp_arguments(std::string_view quality, const std::optional<std::filesystem::path>& ffmpeg,
                                         std::string_view link, const JobOutputs& outputs,
                                         std::vector<std::string> js_runtime) {
  // The file name of --print-to-file is itself an output template.
  std::string paths_file;
  for (char c : outputs.final_paths_file.native()) {
    if (c == '%') paths_file.push_back('%');
    paths_file.push_back(c);
  }
  // yt-dlp runs in the download folder and would read a yt-dlp.conf there
  // (options such as --exec included): no configuration file is read. The
  // output template is relative: files land in the working directory.
  std::vector<std::string> args{"--ignore-config",
                                "--newline",
                                "--no-mtime",
                                "--progress-template",
                                download_progress_template(outputs.marker),
                                "--progress-template",
                                stage_progress_template(outputs.marker),
                                "--print-to-file",
                                std::string(kFinalPathTemplate),
                                std::move(paths_file),
                                "-o",
                                "%(title)s [%(id)s].%(ext)s"};
  for (auto& arg : quality_arguments(quality)) args.push_back(std::move(arg));
  if (ffmpeg && ffmpeg->has_parent_path()) {
    args.push_back("--ffmpeg-location");
    args.push_back(ffmpeg->parent_path().native());
  }
  for (auto& arg : js_runtime) args.push_back(std::move(arg));
  // The link comes from the user: after "--" a link that begins with a dash
  // is still read as a link, never as an option.
  args.push_back("--");
  args.emplace_back(link);
  return args;
}

}  // namespace tovira
