"""What the window does about running jobs: closing it while one runs asks
first ("Không" keeps the work, "Có" stops it and ends the program), closing
it idle ends the program at once, and a job that ends while the window is
not focused is told through the desktop's notification service, whose click
brings the window back."""
import os
import signal
import subprocess
import time
import unittest

from e2e_support import (TITLE, FakeYtdlp, Sandbox, Session, click_id, press, progress_line,
                         type_into, wait_for_args, wait_for_window_title, wait_text)
import x11_window  # noqa: E402  (found through e2e_support's path)

FAKE_NOTIFICATIONS = os.environ.get("FAKE_NOTIFICATIONS", "fake_notifications")
CARD_IDS = "return [...document.querySelectorAll('#queue-container .download-card')].map((card) => card.id)"


def program_pid(app):
    """The program itself: the driver's child running the tovira binary."""
    tovira = os.path.realpath(os.environ.get("TOVIRA", "tovira"))
    for pid in app.program_pids():
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == tovira:
                return pid
        except OSError:
            continue
    raise AssertionError("the program is not running")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(predicate, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting until {what}")


def start_download(test, link):
    """Types a link, starts it and gives the job number of its new card."""
    app = test.app
    before = app.execute(CARD_IDS)
    type_into(app, "url-input", link)
    click_id(app, "btn-start-dl")
    cards = wait_for_args(app, "const ids = [...document.querySelectorAll('#queue-container .download-card')]"
                               ".map((card) => card.id); return ids.length > arguments[0] ? ids : null", len(before))
    return cards[0][len("dl-card-"):]


def with_display(app, action):
    display = x11_window.Display(app.x.display)
    try:
        return action(display)
    finally:
        display.close()


class ClosingTest(unittest.TestCase):
    def setUp(self):
        self.sandbox = Sandbox(keep_system_path=True)
        self.ytdlp = FakeYtdlp(self.sandbox)
        os.makedirs(self.sandbox.download_dir)
        self.app = Session(self.sandbox, extra_env=self.ytdlp.env())

    def tearDown(self):
        self.ytdlp.release_all()
        self.app.close()
        self.sandbox.cleanup()

    def request_close(self):
        window = int(wait_for_window_title(self.app, TITLE))
        with_display(self.app, lambda display: display.request_close(window))

    def question_box(self):
        # GTK's hidden leader window carries the program's name too.
        return self.app.xdotool("search", "--onlyvisible", "--name", "^Tovira$").stdout.split()

    def answer(self, keys):
        """Answers the question box with keys, once it is there."""
        wait_until(lambda: self.question_box(), "the question is asked")
        box = self.question_box()[0]
        self.app.xdotool("windowfocus", "--sync", box)
        time.sleep(0.3)
        with_display(self.app, lambda display: display.capture_png(int(box), self.app.output_path("close-question.png")))
        for key in keys:
            press(self.app, key)
        wait_until(lambda: not self.question_box(), "the box is gone")

    def test_closing_idle_ends_the_program_at_once(self):
        pid = program_pid(self.app)
        self.request_close()
        wait_until(lambda: not alive(pid), "the program has ended", timeout=20)

    def test_closing_with_a_running_job_asks_and_no_keeps_it_running_yes_stops_it(self):
        app = self.app
        link = "https://www.youtube.com/watch?v=dang-chay"
        self.ytdlp.case(link, ["[download] Destination: Clip.mp4", progress_line("10.0")], then=[])
        job = start_download(self, link)
        wait_text(app, f"dl-percent-{job}", "10.0%")
        pid = program_pid(app)
        ytdlp = [p for p in app.program_pids() if b"dang-chay" in read_bytes(f"/proc/{p}/cmdline")]
        self.assertTrue(ytdlp, "yt-dlp runs")

        # "Không" (Enter: the box's default) keeps everything as it was.
        self.request_close()
        self.answer(["Return"])
        time.sleep(0.5)
        self.assertTrue(alive(pid), "the program runs on")
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).textContent",
                                     f"dl-actions-{job}"), "Đang tảiHủy")
        self.assertTrue(all(alive(p) for p in ytdlp), "its yt-dlp runs on")

        # "Có" stops the job and ends the program; nothing of the job is left.
        self.request_close()
        self.answer(["Tab", "Return"])
        wait_until(lambda: not alive(pid), "the program has ended", timeout=20)
        wait_until(lambda: not any(alive(p) for p in ytdlp), "the job's yt-dlp has ended", timeout=10)


class NotificationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        cls.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = cls.bus.stdout.readline().strip()
        cls.log = os.path.join(cls.sandbox.root, "notifications.log")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        cls.service = subprocess.Popen([FAKE_NOTIFICATIONS, cls.log], env=env)
        wait_until(lambda: os.path.exists(cls.log + ".ready"), "the notification service is on the bus")
        cls.app = Session(cls.sandbox, extra_env={**cls.ytdlp.env(), "DBUS_SESSION_BUS_ADDRESS": address,
                                                  "GNOTIFICATION_BACKEND": "freedesktop"})

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        for process in (cls.service, cls.bus):
            process.terminate()
            process.wait(timeout=10)
        cls.sandbox.cleanup()

    def notifications(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.split("\t") for line in f.read().splitlines()]

    def focused(self):
        return self.app.execute("return document.hasFocus()")

    def test_jobs_that_end_unfocused_are_told_and_the_click_brings_the_window_back(self):
        app = self.app
        done, failed, seen = ("https://www.youtube.com/watch?v=" + name for name in ("xong", "hong", "thay"))
        # A service that reads markup gets the title as text.
        name = "Phố cổ <b>Hội An & <img src='x'> [xong].mp4"
        for finished in (name, "Seen [thay].mp4"):
            with open(os.path.join(self.sandbox.download_dir, finished), "wb") as f:
                f.write(b"\0" * 256)
        self.ytdlp.case(seen, [], then=["[download] Destination: Seen [thay].mp4", progress_line("100.0")])
        self.ytdlp.case(done, [], then=[f"[download] Destination: {name}", progress_line("100.0")])
        self.ytdlp.case(failed, [], then=["ERROR: [generic] Unsupported URL: " + failed], exit_code=1)
        jobs = {link: start_download(self, link) for link in (seen, done, failed)}

        # Watched: the page shows the end, the desktop is not bothered.
        self.assertTrue(self.focused())
        self.ytdlp.release(seen)
        wait_text(app, f"dl-actions-{jobs[seen]}", "MởThư mục")

        # Another program's window on top, with the focus.
        display = x11_window.Display(app.x.display)
        try:
            cover = display.cover_screen()
            app.wait_for("return !document.hasFocus()")
            self.ytdlp.release(done)
            wait_text(app, f"dl-actions-{jobs[done]}", "MởThư mục")
            self.ytdlp.release(failed)
            wait_text(app, f"dl-actions-{jobs[failed]}", "Thất bạiThử lại")
            wait_until(lambda: len(self.notifications()) == 2, "two notifications")
            reason = app.execute("return document.getElementById(arguments[0]).textContent",
                                 f"dl-note-{jobs[failed]}")
            self.assertEqual(self.notifications(), [
                ["Tovira", "Tải video hoàn tất",
                 "Phố cổ &lt;b&gt;Hội An &amp; &lt;img src=&apos;x&apos;&gt; [xong].mp4", "default"],
                ["Tovira", "Tải video không thành công", reason, "default"],
            ])

            self.assertEqual(display.top_window(), cover)
            time.sleep(0.5)  # the program has the answer to its last Notify call
            self.service.send_signal(signal.SIGUSR1)
            window = int(wait_for_window_title(app, TITLE))
            wait_until(lambda: display.top_window() == window, "the window is raised")
        finally:
            display.close()

    def test_notify_without_a_service_is_answered_and_shows_nothing(self):
        # The same program on a bus that nobody serves notifications on is
        # the common case of a bare X session; here: no bus at all.
        app = Session(Sandbox(keep_system_path=True))
        try:
            with_display(app, lambda display: display.focus_nothing())
            app.wait_for("return !document.hasFocus()")
            self.assertEqual(app.invoke("notify", {"title": "Tải video hoàn tất", "body": "x.mp4"}), ["ok", None])
            self.assertEqual(app.invoke("notify", {"title": "t"})[0], "error")
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
