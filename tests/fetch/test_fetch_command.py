"""download_ytdlp through tovira-cli, with the network replaced by a local proxy.

The command always asks the public release site, so these tests name a proxy
on 127.0.0.1 in the environment: the request goes there and nowhere else.
"""
import os
import unittest

from connect_proxy import DEAD_END, STALL, ConnectProxy
from tovira_cli import Sandbox, run_calls


class DownloadYtdlpCommand(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.proxy = ConnectProxy(DEAD_END)
        self.addCleanup(self.proxy.close)

    def test_asks_the_release_site_through_the_proxy_and_saves_nothing_when_that_fails(self):
        os.makedirs(self.box.tools_dir)
        old = os.path.join(self.box.tools_dir, "yt-dlp")
        with open(old, "w") as f:
            f.write("#!/bin/sh\necho old\n")

        replies, events = run_calls(
            self.box, [("download_ytdlp", {})], timeout=60,
            extra_env={"https_proxy": f"http://127.0.0.1:{self.proxy.port}"})

        reply = replies[0]
        self.assertFalse(reply["ok"], reply)
        # The proxy's 200 is no answer of the release site: the tunnel closed
        # before any response head, so the request itself failed.
        self.assertTrue(reply["error"].startswith("Failed to download yt-dlp: "), reply["error"])
        self.assertEqual(reply["code"], "network_failed")
        self.assertEqual(self.proxy.requests, ["CONNECT github.com:443 HTTP/1.1"])
        self.assertEqual(events, [])
        self.assertEqual(os.listdir(self.box.tools_dir), ["yt-dlp"])
        with open(old) as f:
            self.assertEqual(f.read(), "#!/bin/sh\necho old\n")

    def test_unreachable_network_fails_with_the_download_text_and_creates_no_file(self):
        port = self.proxy.port
        self.proxy.close()  # nothing listens there any more

        replies, _ = run_calls(self.box, [("download_ytdlp", {})], timeout=60,
                               extra_env={"HTTPS_PROXY": f"http://127.0.0.1:{port}"})

        reply = replies[0]
        self.assertFalse(reply["ok"], reply)
        self.assertTrue(reply["error"].startswith("Failed to download yt-dlp: "), reply["error"])
        self.assertEqual(reply["code"], "network_failed")
        self.assertEqual(os.listdir(self.box.tools_dir), [])


    def test_deno_is_asked_of_its_own_release_site(self):
        replies, _ = run_calls(
            self.box, [("download_deno", {})], timeout=60,
            extra_env={"https_proxy": f"http://127.0.0.1:{self.proxy.port}"})
        self.assertFalse(replies[0]["ok"])
        self.assertTrue(replies[0]["error"].startswith("Failed to download deno: "), replies[0]["error"])
        self.assertEqual(replies[0]["code"], "network_failed")
        self.assertEqual(self.proxy.requests, ["CONNECT github.com:443 HTTP/1.1"])
        self.assertEqual(os.listdir(self.box.tools_dir), [])


class ShippedLimits(unittest.TestCase):
    """The program as shipped, not a tightened test copy: a proxy that agrees
    to the tunnel and then stays silent is given up after the connect limit
    (15 s), with the reason, for both tools at once."""

    def test_a_silent_proxy_ends_both_fetches_at_the_connect_limit(self):
        box = Sandbox()
        self.addCleanup(box.cleanup)
        proxy = ConnectProxy(STALL)
        self.addCleanup(proxy.close)

        replies, _ = run_calls(box, [("download_ytdlp", {}), ("download_deno", {})], timeout=50,
                               extra_env={"https_proxy": f"http://127.0.0.1:{proxy.port}"})

        self.assertEqual([(replies[i]["error"], replies[i]["code"]) for i in (0, 1)],
                         [("Failed to download yt-dlp: no connection within 15 s", "connect_timeout"),
                          ("Failed to download deno: no connection within 15 s", "connect_timeout")])
        self.assertEqual(os.listdir(box.tools_dir), [])


if __name__ == "__main__":
    unittest.main()
