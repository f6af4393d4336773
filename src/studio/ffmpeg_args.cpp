#include "studio/ffmpeg_args.hpp"

#include <fmt/format.h>

#include "platform/child_process.hpp"

namespace tovira {
namespace {

constexpr std::string_view kFitPicture =
    "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,fps=30,"
    "format=yuv420p";
constexpr std::string_view kFitSound = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";

}  // namespace

std::vector<std::string> standard_merge_arguments(const std::vector<StudioInput>& inputs) {
  // Any error in an input (a file that cannot be opened, a broken stream)
  // ends the run instead of leaving a part out of the result.
  std::vector<std::string> args{"-xerror"};
  std::string graph;
  std::string joined;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    args.insert(args.end(), {"-i", platform::path_argument(inputs[i].path)});
    graph += fmt::format("[{0}:v:0]{1}[v{0}];", i, kFitPicture);
    if (inputs[i].media.audio) {
      graph += fmt::format("[{0}:a:0]{1}[a{0}];", i, kFitSound);
    } else {
      // The concat filter needs sound in every part. When the container does
      // not tell the length, a moment of silence is enough: the filter pads
      // a part's shorter sound up to its picture.
      double seconds = inputs[i].media.duration_seconds > 0 ? inputs[i].media.duration_seconds : 0.04;
      graph += fmt::format("anullsrc=r=48000:cl=stereo,atrim=duration={1:.6f}[a{0}];", i, seconds);
    }
    joined += fmt::format("[v{0}][a{0}]", i);
  }
  graph += fmt::format("{}concat=n={}:v=1:a=1[v][a]", joined, inputs.size());
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "fast",
                           "-crf", "22", "-c:a", "aac", "-b:a", "192k"});
  return args;
}

std::vector<std::string> copy_merge_arguments(const std::filesystem::path& list_file) {
  return {"-f", "concat", "-safe", "0", "-i", platform::path_argument(list_file), "-c", "copy"};
}

std::vector<std::string> mux_arguments(const std::filesystem::path& video_path, const std::filesystem::path& audio_path,
                                       bool replace) {
  std::vector<std::string> args{"-i", platform::path_argument(video_path), "-i", platform::path_argument(audio_path)};
  if (replace) {
    args.insert(args.end(), {"-c:v", "copy", "-c:a", "aac", "-map", "0:v:0", "-map", "1:a:0", "-shortest"});
  } else {
    args.insert(args.end(), {"-filter_complex",
                             "[0:a]volume=0.5[a0];[1:a]volume=0.9[a1];[a0][a1]amix=inputs=2:duration=first[aout]",
                             "-map", "0:v:0", "-map", "[aout]", "-c:v", "copy", "-c:a", "aac"});
  }
  return args;
}

}  // namespace tovira
