"""`cmake --install` and the Debian package put the program, its launcher
entry, the icon in seven sizes and the AppStream data in their standard
places, and the installed program finds its icon there."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import x11_window
from desktop_session import Sandbox, Session
from test_native import TITLE, read_icon

BUILD_DIR = os.environ.get("TOVIRA_BUILD_DIR", "")
SIZES = (16, 24, 32, 48, 64, 128, 256)
EXPECTED = sorted(
    ["bin/tovira", "bin/tovira-cli", "share/applications/com.halvern.tovira.desktop",
     "share/metainfo/com.halvern.tovira.metainfo.xml"]
    + [f"share/icons/hicolor/{n}x{n}/apps/com.halvern.tovira.png" for n in SIZES])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])


@unittest.skipUnless(BUILD_DIR, "TOVIRA_BUILD_DIR names the build to install")
class InstallTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tovira-install-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_install_layout_and_installed_program(self):
        prefix = os.path.join(self.root, "usr")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True, capture_output=True,
                       timeout=120)
        installed = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix)
                           for f in files)
        # Other parts of the project may install more; ours must all be there.
        self.assertLessEqual(set(EXPECTED), set(installed))
        for n in SIZES:
            self.assertEqual(png_size(os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/com.halvern.tovira.png")),
                             (n, n))
        subprocess.run(["desktop-file-validate", os.path.join(prefix, "share/applications/com.halvern.tovira.desktop")],
                       check=True, timeout=60)
        subprocess.run(["appstreamcli", "validate", "--no-net",
                        os.path.join(prefix, "share/metainfo/com.halvern.tovira.metainfo.xml")],
                       check=True, capture_output=True, timeout=60)

        # Installed, the icon comes from the icon theme of the data folders.
        sandbox = Sandbox(keep_system_path=True)
        self.addCleanup(sandbox.cleanup)
        app = Session(sandbox, binary=os.path.join(prefix, "bin", "tovira"),
                      extra_env={"XDG_DATA_DIRS": f"{prefix}/share:/usr/share"})
        try:
            window = int(app.xdotool("search", "--name", f"^{TITLE}$").stdout.split()[0])
            display = x11_window.Display(app.x.display)
            try:
                icons = display.icons(window)
            finally:
                display.close()
            self.assertEqual([p >> 24 for p in icons[(48, 48)]], [p >> 24 for p in read_icon(48)])
        finally:
            app.close()

    def test_debian_package(self):
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", self.root],
                       check=True, capture_output=True, timeout=300)
        packages = [f for f in os.listdir(self.root) if f.endswith(".deb")]
        self.assertEqual(len(packages), 1)
        self.assertTrue(packages[0].startswith("tovira_1.0.0_"))
        package = os.path.join(self.root, packages[0])
        fields = subprocess.run(["dpkg-deb", "-f", package, "Package", "Version", "Depends"], check=True,
                                capture_output=True, text=True).stdout
        self.assertIn("Package: tovira\n", fields)
        self.assertIn("Version: 1.0.0\n", fields)
        self.assertIn("libwebkitgtk-6.0-4", fields)
        listing = subprocess.run(["dpkg-deb", "-c", package], check=True, capture_output=True, text=True).stdout
        files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines() if not line.startswith("d"))
        self.assertLessEqual(set(EXPECTED), set(files))


if __name__ == "__main__":
    unittest.main()
