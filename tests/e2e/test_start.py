"""The first frames of the window: from the moment it is on the screen to the
drawn page, no frame is a light (white) one on the way to the dark page."""
import os
import subprocess
import time
import unittest

from e2e_support import TITLE, Sandbox, x11_window
from desktop_session import TEST_OUTPUT, TOVIRA, XServer

WATCH_SECONDS = 4.0
# A pixel counts as light above this luminance (0-255); the page's lightest
# large areas (cards, drop zone) stay far below it.
LIGHT = 160


def luminance(pixel):
    r, g, b = pixel
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


class StartFrameTest(unittest.TestCase):
    def test_no_light_frame_between_the_window_mapping_and_the_drawn_page(self):
        sandbox = Sandbox(keep_system_path=True)
        self.addCleanup(sandbox.cleanup)
        x = XServer()
        self.addCleanup(x.close)
        env = dict(sandbox.env, DISPLAY=x.display, GTK_A11Y="none", DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("WAYLAND_DISPLAY", None)
        program = subprocess.Popen([TOVIRA], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait, 30)
        self.addCleanup(program.kill)

        display = x11_window.Display(x.display)
        self.addCleanup(display.close)
        window = None
        deadline = time.monotonic() + 60
        while window is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=env,
                                   capture_output=True, text=True, timeout=30).stdout.split()
            window = int(found[0]) if found else None
        self.assertIsNotNone(window, "the window was shown")

        # As many grabs as the machine allows, from the first moment on.
        frames = []
        end = time.monotonic() + WATCH_SECONDS
        while time.monotonic() < end:
            try:
                frames.append((time.monotonic(), display.grab(window)))
            except RuntimeError:
                continue
        self.assertGreater(len(frames), 5)
        started = frames[0][0]
        os.makedirs(TEST_OUTPUT, exist_ok=True)
        frames[0][1].save_png(os.path.join(TEST_OUTPUT, "start-first-frame.png"))

        lightest = None
        for at, frame in frames:
            pixels = frame.sample(8)
            share = sum(luminance(p) > LIGHT for p in pixels) / len(pixels)
            if lightest is None or share > lightest[0]:
                lightest = (share, at - started, frame)
        share, when, frame = lightest
        if share > 0.05:
            frame.save_png(os.path.join(TEST_OUTPUT, "start-light-frame.png"))
        self.assertLessEqual(share, 0.05, f"{share:.0%} of the window was light {when * 1000:.0f} ms after it was"
                                          f" shown ({len(frames)} frames looked at)")
        # The page itself was drawn by the end: its dark background and more.
        last = frames[-1][1].sample(8)
        self.assertGreater(len(set(last)), 20, "the drawn page, not a plain colour")


if __name__ == "__main__":
    unittest.main()
