"""Links meant for a new window go to the desktop's default handler, only for
web, mail and telephone addresses; the program's window never follows them.

A stand-in browser, registered as the sandbox's default handler for those
schemes, writes each address it is given to a log."""
import os
import textwrap
import unittest

from desktop_session import Session, Sandbox
from waiting import stays, wait_until

SCHEMES = ("http", "https", "mailto", "tel")

CLICK = """
const [href, target, init, setup] = arguments;
const host = document.createElement('div');
document.body.appendChild(host);
let root = host;
if (setup === 'shadow') root = host.attachShadow({mode: 'open'});
let base = null;
if (setup === 'base') {
  base = document.createElement('base');
  base.target = '_blank';
  document.head.appendChild(base);
}
const link = document.createElement('a');
link.href = href;
if (target !== null) link.target = target;
const inner = document.createElement('span');
inner.textContent = 'link';
link.appendChild(inner);
root.appendChild(link);
if (setup === 'page-cancels') link.addEventListener('click', (event) => event.preventDefault());
const event = new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, composed: true}, init));
const cancelled = !inner.dispatchEvent(event);
host.remove();
if (base) base.remove();
return cancelled;
"""


class OpenerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.log = os.path.join(cls.sandbox.root, "opened.log")
        browser = os.path.join(cls.sandbox.bin, "fake-browser")
        with open(browser, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{cls.log}'\n")
        os.chmod(browser, 0o755)
        apps = os.path.join(cls.sandbox.data_home, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write(textwrap.dedent(f"""\
                [Desktop Entry]
                Type=Application
                Name=Fake browser
                Exec={browser} %u
                MimeType={''.join(f'x-scheme-handler/{s};' for s in SCHEMES)}
                """))
        os.makedirs(cls.sandbox.config_home)
        with open(os.path.join(cls.sandbox.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"x-scheme-handler/{s}=fake-browser.desktop\n" for s in SCHEMES)
        cls.app = Session(cls.sandbox)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sandbox.cleanup()

    def setUp(self):
        if os.path.exists(self.log):
            os.remove(self.log)

    def read_log(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def opened(self, expected_count, timeout=60):
        """The addresses handed to the browser, once `expected_count` have come and
        no more come for a while, so that one too many would be seen."""
        try:
            wait_until(lambda: len(self.read_log()) >= expected_count, timeout=timeout)
            stays(lambda: len(self.read_log()) == expected_count, 1.5, what=f"no more than {expected_count} opened")
        except AssertionError:
            pass  # what was opened is compared below
        return sorted(self.read_log())

    def test_clicks_on_links(self):
        # (href, target attribute, event modifiers, setup, handled by the opener)
        cases = [
            ("https://example.invalid/blank", "_blank", {}, None, True),
            ("http://example.invalid/ctrl", None, {"ctrlKey": True}, None, True),
            ("mailto:someone@example.invalid", None, {"shiftKey": True}, None, True),
            ("tel:+84123456789", None, {}, "base", True),
            ("https://example.invalid/shadow", "_blank", {}, "shadow", True),
            ("HTTPS://EXAMPLE.INVALID/UPPER", "_blank", {}, None, True),
            ("https://example.invalid/own-target-wins", "_self", {}, "base", False),
            ("https://example.invalid/plain", None, {}, None, False),
            ("https://example.invalid/meta", "_blank", {"metaKey": True}, None, False),
            ("https://example.invalid/alt", "_blank", {"altKey": True}, None, False),
            ("https://example.invalid/middle", "_blank", {"button": 1}, None, False),
            ("file:///etc/hosts", "_blank", {}, None, False),
            ("javascript:void(0)", "_blank", {}, None, False),
        ]
        for href, target, init, setup, handled in cases:
            with self.subTest(href=href, setup=setup):
                self.assertEqual(self.app.execute(CLICK, href, target, init, setup), handled)
        # Cancelled by the page's own handler: seen as cancelled, not opened.
        self.assertTrue(self.app.execute(CLICK, "https://example.invalid/cancelled", "_blank", {}, "page-cancels"))

        expected = sorted(["https://example.invalid/blank", "http://example.invalid/ctrl",
                           "mailto:someone@example.invalid", "tel:+84123456789", "https://example.invalid/shadow",
                           "https://example.invalid/UPPER"])
        self.assertEqual(self.opened(len(expected)), expected)
        self.assertEqual(self.app.url(), "tovira://app/index.html")

    def test_real_clicks_open_the_product_page_in_the_browser(self):
        # The status bar's link (target _blank) goes through the opener, the
        # header's button through window.open; each must open exactly once.
        product = self.app.execute("return document.getElementById('link-report-bug').href")
        self.assertTrue(product.startswith("https://"))
        for element in ("link-report-bug", "btn-visit-web"):
            x, y = self.app.execute(
                "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
                "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]", element)
            self.app.xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        self.assertEqual(self.opened(2), [product, product])
        self.assertEqual(self.app.url(), "tovira://app/index.html")


if __name__ == "__main__":
    unittest.main()
