#!/usr/bin/env python3
"""Records what the real yt-dlp prints for each kind of download, against
media made by ffmpeg and served on 127.0.0.1, as scenarios for fake-yt-dlp
in tests/download/recorded/, together with the events tovira-cli sent for the
real run. test_recorded_outputs.py replays them.

  TOVIRA_CLI=build/debug/tovira-cli tests/download/record_outputs.py
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

from media_server import MediaServer  # noqa: E402
from tovira_cli import FAKES_DIR, Sandbox, run_calls  # noqa: E402

RECORDED = os.path.join(HERE, "recorded")

# (scenario, path on the server or a bare word, quality)
CASES = [
    ("plain-http", "clip.mp4", "best"),
    ("hls", "hls/index.m3u8", "best"),
    ("unknown-size", "unknown-size.mp4", "best"),
    ("video-audio-merge", "dash/manifest.mpd", "best"),
    ("extract-audio", "clip.mp4", "audio_mp3"),
    ("playlist-of-three", "three.html", "best"),
    ("error-404", "missing.mp4", "best"),
    ("error-unsupported", "no-media.html", "best"),
    ("error-not-a-link", "notalink", "best"),
]


def normalise(text, replacements):
    for old, new in replacements:
        text = text.replace(old, new)
    return text


def main():
    os.makedirs(RECORDED, exist_ok=True)
    server = MediaServer()
    try:
        for name, path, quality in CASES:
            box = Sandbox(keep_system_path=True)
            try:
                box.link_tool("yt-dlp", os.path.abspath(os.path.join(FAKES_DIR, "record-yt-dlp")))
                box.env.update(RECORD_DIR=RECORDED, RECORD_NAME=name)
                link = path if "." not in path else server.url(path)
                replies, events = run_calls(box, [("start_download", {"url": link, "quality": quality})])
                job_id = replies[0]["result"]
                for event in events:
                    if event["payload"].get("title") == link:
                        event["payload"]["title"] = "@LINK@"
                text = json.dumps(events, ensure_ascii=False, indent=1)
                text = normalise(text, [(job_id, "@ID@"), (box.download_dir, "@FOLDER@")])
                with open(os.path.join(RECORDED, name + ".events.json"), "w") as f:
                    f.write(text + "\n")
                print(name, len(events), "events")
            finally:
                box.cleanup()
    finally:
        server.close()


if __name__ == "__main__":
    main()
