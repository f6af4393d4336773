"""What the window does about running jobs: closing it while one runs asks
first ("Không" keeps the work, "Có" stops it and ends the program), closing
it idle ends the program at once, and a job that ends while the window is
not focused is told through the desktop's notification service, whose click
brings the window back."""
import os
import unittest

import x11_window
from dbus_services import MockService, SessionBus
from e2e_support import (TITLE, FakeYtdlp, Sandbox, Session, click_id, press, progress_line,
                         type_into, wait_for_args, wait_for_window_title, wait_text)
from waiting import stays, wait_until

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
        box = int(wait_until(self.question_box, what="the question is asked")[0])
        self.app.focus_window(box)
        with_display(self.app, lambda display: display.capture_png(int(box), self.app.output_path("close-question.png")))
        for key in keys:
            press(self.app, key)
        wait_until(lambda: not self.question_box(), what="the box is gone")

    def test_closing_idle_ends_the_program_at_once(self):
        pid = program_pid(self.app)
        self.request_close()
        wait_until(lambda: not alive(pid), what="the program has ended")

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
        stays(lambda: alive(pid) and all(alive(p) for p in ytdlp), 2, what="the program and its yt-dlp run on")
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).textContent",
                                     f"dl-actions-{job}"), "Đang tảiHủy")

        # "Có" stops the job and ends the program; nothing of the job is left.
        self.request_close()
        self.answer(["Tab", "Return"])
        wait_until(lambda: not alive(pid), what="the program has ended")
        wait_until(lambda: not any(alive(p) for p in ytdlp), what="the job's yt-dlp has ended")


class NotificationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        cls.bus = SessionBus()
        # A service that shows actions and plain text, like the usual ones.
        cls.service = MockService(cls.bus, "notification_daemon", "org.freedesktop.Notifications",
                                  "/org/freedesktop/Notifications", parameters={"capabilities": "actions body"},
                                  ready_method="Notify")
        cls.app = Session(cls.sandbox, extra_env={**cls.ytdlp.env(), "DBUS_SESSION_BUS_ADDRESS": cls.bus.address,
                                                  "GNOTIFICATION_BACKEND": "freedesktop"})

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.service.close()
        cls.bus.close()
        cls.sandbox.cleanup()

    def notifications(self):
        """Each Notify call: app name, summary, body and the action keys."""
        return [[app_name, summary, body, ",".join(actions[0::2])]
                for app_name, _, _, summary, body, actions, _, _ in self.service.calls("Notify")]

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
            wait_until(lambda: len(self.notifications()) == 2, what="two notifications")
            reason = app.execute("return document.getElementById(arguments[0]).textContent",
                                 f"dl-note-{jobs[failed]}")
            self.assertEqual(self.notifications(), [
                ["Tovira", "Tải video hoàn tất",
                 "Phố cổ &lt;b&gt;Hội An &amp; &lt;img src=&apos;x&apos;&gt; [xong].mp4", "default"],
                ["Tovira", "Tải video không thành công", reason, "default"],
            ])

            self.assertEqual(display.top_window(), cover)
            # A click on the last one. The program knows the notification
            # by the number the service answered its call with, which may
            # not have reached it yet: a click it cannot place yet changes
            # nothing, so the click is given again until one is placed.
            window = int(wait_for_window_title(app, TITLE))

            def clicked():
                self.service.emit("org.freedesktop.Notifications", "ActionInvoked", "us", [2, "default"])
                return display.top_window() == window
            wait_until(clicked, what="a click on the notification raises the window", interval=1)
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
