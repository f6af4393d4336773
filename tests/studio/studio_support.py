"""Shared pieces of the studio tests: running tovira-cli with the raw event
lines kept, the stand-ins for ffmpeg, clips made with the real ffmpeg, and
reading media with ffprobe."""
import glob
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from tovira_cli import FAKES_DIR, TOVIRA_CLI, Sandbox  # noqa: E402

FAKE_FFMPEG = os.path.join(FAKES_DIR, "fake-ffmpeg")
FAKE_FFMPEG_RENDEZVOUS = os.path.join(FAKES_DIR, "fake-ffmpeg-rendezvous")

REAL_FFMPEG = shutil.which("ffmpeg")
REAL_FFPROBE = shutil.which("ffprobe")

MISSING_FFMPEG = "Chưa tìm thấy ffmpeg. Vui lòng cài đặt ffmpeg trên hệ thống."
MISSING_FFPROBE = "Chưa tìm thấy ffprobe (đi kèm ffmpeg). Vui lòng cài đặt ffmpeg đầy đủ trên hệ thống."
TOO_FEW_INPUTS = "Cần ít nhất 2 video để ghép nối."
LINE_BREAK_IN_PATH = "Đường dẫn video chứa ký tự ngắt dòng, không thể ghép nối."


class CliRun:
    """What one tovira-cli run answered: replies by id, and the events both
    as their exact output lines and parsed."""

    def __init__(self, stdout):
        self.replies, self.event_lines, self.events = {}, [], []
        for raw in stdout.decode().splitlines():
            msg = json.loads(raw)
            if "event" in msg:
                self.event_lines.append(raw)
                self.events.append(msg)
            else:
                self.replies[msg["id"]] = msg

    def studio_events(self):
        return [e["payload"] for e in self.events if e["event"] == "studio_progress"]


def runtime_dir(sandbox):
    """The sandbox's own runtime folder, where merge lists are kept."""
    path = os.path.join(sandbox.root, "run")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def run_cli(sandbox, calls, extra_env=None, timeout=240):
    """calls: list of (cmd, args); ids are their positions."""
    lines = [json.dumps({"id": i, "cmd": cmd, "args": args}) for i, (cmd, args) in enumerate(calls)]
    env = dict(sandbox.env)
    env["XDG_RUNTIME_DIR"] = runtime_dir(sandbox)
    env.update(extra_env or {})
    proc = subprocess.run([TOVIRA_CLI], input=("\n".join(lines) + "\n").encode(), capture_output=True,
                          env=env, timeout=timeout, cwd=sandbox.home)
    if proc.returncode != 0:
        raise AssertionError(f"tovira-cli exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return CliRun(proc.stdout)


def list_files_in(folder):
    return glob.glob(os.path.join(glob.escape(folder), "tovira_concat_list*"))


def part_files_in(folder):
    return glob.glob(os.path.join(glob.escape(folder), ".tovira-part-*"))


def make_clip(path, size="640x360", video_codec="libx264", audio_codec="aac", seconds=2, rate=25,
              sample_rate=44100, pattern="testsrc", tone=440, extra=()):
    """A clip made by the real ffmpeg: a test picture and, unless
    audio_codec is None, a tone."""
    args = [REAL_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
            f"{pattern}=size={size}:rate={rate}:duration={seconds}"]
    if audio_codec:
        args += ["-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate={sample_rate}:duration={seconds}"]
    args += ["-c:v", video_codec, "-pix_fmt", "yuv420p"]
    if video_codec == "libx264":
        args += ["-preset", "ultrafast"]
    if audio_codec:
        args += ["-c:a", audio_codec]
    subprocess.run(args + list(extra) + [path], check=True)


def probe(path):
    """Streams and duration of a media file."""
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,sample_aspect_ratio,duration:format=duration", "-of", "json", path],
        capture_output=True, check=True).stdout
    info = json.loads(out)
    return info["streams"], float(info["format"]["duration"])
