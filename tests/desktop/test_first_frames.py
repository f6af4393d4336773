"""The window from the moment it maps until the page is drawn: it shows the
page's dark background throughout, never a light frame."""
import os
import subprocess
import unittest

import x11_window
from desktop_session import TOVIRA, Sandbox, XServer, free_port
from waiting import wait_until

PAGE_BACKGROUND = (0x0D, 0x11, 0x17)
WINDOW = (0, 0, 960, 680)  # without a window manager the window sits at 0,0
STEP = 8


def is_accent(r, g, b):
    # The active tab (#0078d4): the page itself has been drawn.
    return r <= 80 and 90 <= g <= 220 and b >= 150


def near(colour, wanted, slack=6):
    return all(abs(c - w) <= slack for c, w in zip(colour, wanted))


class FirstFramesTest(unittest.TestCase):
    def test_the_window_is_dark_from_its_first_frame_to_the_page(self):
        sandbox = Sandbox(keep_system_path=True)
        self.addCleanup(sandbox.cleanup)
        x = XServer(black_root=True)  # black until the window maps
        self.addCleanup(x.close)
        env = dict(sandbox.env, DISPLAY=x.display, GTK_A11Y="none", DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("WAYLAND_DISPLAY", None)
        # What the page fetches at start (yt-dlp, deno) fails at once, never the internet.
        nowhere = f"http://127.0.0.1:{free_port()}"
        env.update(https_proxy=nowhere, HTTPS_PROXY=nowhere, no_proxy="", NO_PROXY="")
        display = x11_window.Display(x.display)
        self.addCleanup(display.close)
        proc = subprocess.Popen([TOVIRA], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.addCleanup(end)

        frames = []  # every reading of the mapped window before the page shows

        def page_shown():
            raw, stride = display.pixels(display.root(), *WINDOW)
            pixels = []
            for row in range(0, WINDOW[3], STEP):
                line = raw[row * stride:row * stride + WINDOW[2] * 4]
                pixels.extend((line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4 * STEP))
            if sum(1 for pixel in pixels if is_accent(*pixel)) >= 8:
                return True
            if any(pixel != (0, 0, 0) for pixel in pixels):
                frames.append(pixels)
            return False
        wait_until(page_shown, timeout=90, what="the page is drawn", interval=0.005)

        # The web process takes a while to start; the window is up before it.
        self.assertGreaterEqual(len(frames), 1, "no frame was seen between the window mapping and the page")
        for number, pixels in enumerate(frames):
            background = sum(1 for pixel in pixels if near(pixel, PAGE_BACKGROUND))
            self.assertGreater(background, len(pixels) * 0.9,
                               f"frame {number + 1} of {len(frames)} before the page is the page's background")


if __name__ == "__main__":
    unittest.main()
