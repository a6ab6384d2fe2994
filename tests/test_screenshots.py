"""The README's pictures can be made again: scripts/screenshots.sh runs the
door on the sample library and writes one PNG per screen."""

import os
import struct
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BIN = os.path.abspath(os.environ.get("FOLIVOX_BIN", os.path.join(ROOT, "build", "default", "bin")))
SCREENS = ["title", "categories", "list", "search", "download", "findall", "statistics", "utf8"]


class Screenshots(unittest.TestCase):
    def test_script_writes_a_full_screen_picture_of_each_screen(self):
        with tempfile.TemporaryDirectory() as out:
            done = subprocess.run([os.path.join(ROOT, "scripts", "screenshots.sh"), out],
                                  env=dict(os.environ, FOLIVOX_BIN=BIN), stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
            self.assertEqual(sorted(os.listdir(out)), sorted(f"screen-{s}.png" for s in SCREENS))
            for screen in SCREENS:
                with self.subTest(screen), open(os.path.join(out, f"screen-{screen}.png"), "rb") as f:
                    data = f.read()
                    self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                    # 80 columns of 24 rows in the 8x16 font.
                    self.assertEqual(struct.unpack(">II", data[16:24]), (640, 384))
                    self.assertGreater(len(data), 1000)


if __name__ == "__main__":
    unittest.main()
