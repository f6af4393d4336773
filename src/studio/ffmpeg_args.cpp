#include "studio/ffmpeg_args.hpp"

namespace tovira {
namespace {

// ffmpeg reads a trailing argument that begins with '-' as an option, so an
// output named "-x.mp4" would change what ffmpeg does instead of naming a
// file. Such a path is always relative, and "./" in front names the same file.
std::string output_argument(const std::string& output_path) {
  if (output_path.starts_with('-')) return "./" + output_path;
  return output_path;
}

}  // namespace

std::vector<std::string> merge_arguments(const std::filesystem::path& list_file, std::string_view mode,
                                         const std::string& output_path) {
  std::vector<std::string> args{"-y", "-f", "concat", "-safe", "0", "-i", list_file.native()};
  if (mode == "standard_1080p") {
    args.insert(args.end(), {"-vf",
                             "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,"
                             "setsar=1",
                             "-c:v", "libx264", "-preset", "fast", "-crf", "22", "-c:a", "aac", "-b:a", "192k"});
  } else {
    args.insert(args.end(), {"-c", "copy"});
  }
  args.push_back(output_argument(output_path));
  return args;
}

std::vector<std::string> mux_arguments(const std::string& video_path, const std::string& audio_path,
                                       const std::string& output_path, bool replace) {
  std::vector<std::string> args{"-y", "-i", video_path, "-i", audio_path};
  if (replace) {
    args.insert(args.end(), {"-c:v", "copy", "-c:a", "aac", "-map", "0:v:0", "-map", "1:a:0", "-shortest"});
  } else {
    args.insert(args.end(), {"-filter_complex",
                             "[0:a]volume=0.5[a0];[1:a]volume=0.9[a1];[a0][a1]amix=inputs=2:duration=first[aout]",
                             "-map", "0:v:0", "-map", "[aout]", "-c:v", "copy", "-c:a", "aac"});
  }
  args.push_back(output_argument(output_path));
  return args;
}

}  // namespace tovira
