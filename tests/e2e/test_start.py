"""The first frames of the window: from the moment it is on the screen to the
drawn page, no frame is a light (white) one on the way to the dark page."""
import os
import subprocess
import time
import unittest

from e2e_support import TITLE, Sandbox, x11_window
from desktop_session import TEST_OUTPUT, TOVIRA, XServer, free_port
from waiting import wait_until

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
        # What the program fetches at start (yt-dlp, deno) fails at once, never the internet.
        nowhere = f"http://127.0.0.1:{free_port()}"
        env.update(https_proxy=nowhere, HTTPS_PROXY=nowhere, no_proxy="", NO_PROXY="")
        program = subprocess.Popen([TOVIRA], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait, 30)
        self.addCleanup(program.kill)

        display = x11_window.Display(x.display)
        self.addCleanup(display.close)
        window = int(wait_until(
            lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=env,
                                   capture_output=True, text=True, timeout=30).stdout.split(),
            timeout=90, what="the window is shown", interval=0)[0])

        # As many grabs as the machine allows, from the first moment on, for
        # a few seconds and until the page has been drawn (which takes much
        # longer on a busy machine). Only the first, the lightest and the
        # last grab are kept.
        seen = {"count": 0, "first": None, "lightest": None, "last": None}
        end = time.monotonic() + WATCH_SECONDS

        def watched_to_the_page():
            try:
                frame = display.grab(window)
            except RuntimeError:
                return False
            at = time.monotonic()
            pixels = frame.sample(8)
            share = sum(luminance(p) > LIGHT for p in pixels) / len(pixels)
            seen["count"] += 1
            seen["first"] = seen["first"] or (at, frame)
            if seen["lightest"] is None or share > seen["lightest"][0]:
                seen["lightest"] = (share, at, frame)
            seen["last"] = pixels
            return at > end and len(set(pixels)) > 20
        try:
            wait_until(watched_to_the_page, timeout=120, interval=0)
        except AssertionError:
            pass  # the last frame is judged below
        self.assertGreater(seen["count"], 5)
        started = seen["first"][0]
        os.makedirs(TEST_OUTPUT, exist_ok=True)
        seen["first"][1].save_png(os.path.join(TEST_OUTPUT, "start-first-frame.png"))

        share, at, frame = seen["lightest"]
        if share > 0.05:
            frame.save_png(os.path.join(TEST_OUTPUT, "start-light-frame.png"))
        self.assertLessEqual(share, 0.05, f"{share:.0%} of the window was light {(at - started) * 1000:.0f} ms after"
                                          f" it was shown ({seen['count']} frames looked at)")
        # The page itself was drawn by the end: its dark background and more.
        last = seen["last"]
        self.assertGreater(len(set(last)), 20, "the drawn page, not a plain colour")


if __name__ == "__main__":
    unittest.main()
