#!/usr/bin/env python3
"""Tests of scripts/release/pack.py (run by scripts/release/check.sh, or by hand:
python3 scripts/release/pack_test.py): an archive depends only on the names and
contents of the packed files, not on their times, modes, the order they were
made in or the folder they lie in."""

import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

PACK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pack.py")
EPOCH = "1797000000"


def make_tree(root, names, file_mode, dir_mode, mtime):
    """The tree korvane-1/ under root: files from `names` in the given order,
    with the given modes and modification time."""
    top = os.path.join(root, "korvane-1")
    for name in names:
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"contents of {name}\n")
        mode = 0o755 if name == "korvane" else file_mode
        os.chmod(path, mode)
        os.utime(path, (mtime, mtime))
    for folder, _, _ in os.walk(top):
        os.chmod(folder, dir_mode)
        os.utime(folder, (mtime, mtime))
    return top


def pack(kind, folder, archive, epoch=EPOCH):
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    subprocess.run([sys.executable, PACK, kind, archive, folder], check=True, env=env)
    with open(archive, "rb") as f:
        return f.read()


class PackTest(unittest.TestCase):
    NAMES = ["notices/glibc.txt", "korvane", "README.md", "LICENSE", "notices/gcc-runtime.txt", "korvane.6"]

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        base = self.scratch.name
        # Two trees with the same files: made in another order, under another
        # path, with other modes and times.
        self.one = make_tree(os.path.join(base, "a"), self.NAMES, 0o644, 0o755, 1000000000)
        self.two = make_tree(os.path.join(base, "elsewhere", "b"), list(reversed(self.NAMES)), 0o600, 0o700,
                             1700000000)

    def out(self, name):
        return os.path.join(self.scratch.name, name)

    def test_same_files_give_the_same_bytes(self):
        for kind in ("tar.gz", "zip"):
            with self.subTest(kind=kind):
                first = pack(kind, self.one, self.out("one." + kind))
                second = pack(kind, self.two, self.out("two." + kind))
                self.assertEqual(first, second)
                self.assertNotEqual(first, pack(kind, self.one, self.out("later." + kind), epoch="1797000002"))

    def test_tar_members_sorted_with_fixed_owner_mode_and_time(self):
        data = pack("tar.gz", self.two, self.out("two.tar.gz"))
        self.assertEqual(data[4:8], b"\0\0\0\0", "the gzip header holds a time")
        with tarfile.open(fileobj=io.BytesIO(data)) as tar:
            members = tar.getmembers()
        self.assertEqual([m.name for m in members],
                         ["korvane-1", "korvane-1/LICENSE", "korvane-1/README.md", "korvane-1/korvane",
                          "korvane-1/korvane.6", "korvane-1/notices", "korvane-1/notices/gcc-runtime.txt",
                          "korvane-1/notices/glibc.txt"])
        for m in members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname, m.mtime), (0, 0, "", "", int(EPOCH)), m.name)
            expected = 0o755 if m.isdir() or m.name.endswith("/korvane") else 0o644
            self.assertEqual(m.mode, expected, m.name)

    def test_zip_members_sorted_with_fixed_mode_and_time_and_no_extra_fields(self):
        pack("zip", self.two, self.out("two.zip"))
        with zipfile.ZipFile(self.out("two.zip")) as z:
            infos = z.infolist()
            self.assertEqual(z.read("korvane-1/notices/glibc.txt"), b"contents of notices/glibc.txt\n")
        self.assertEqual([i.filename for i in infos],
                         ["korvane-1/", "korvane-1/LICENSE", "korvane-1/README.md", "korvane-1/korvane",
                          "korvane-1/korvane.6", "korvane-1/notices/", "korvane-1/notices/gcc-runtime.txt",
                          "korvane-1/notices/glibc.txt"])
        for i in infos:
            self.assertEqual(i.date_time, (2026, 12, 11, 14, 40, 0), i.filename)
            self.assertEqual(i.extra, b"", i.filename)
            expected = 0o755 if i.is_dir() or i.filename.endswith("/korvane") else 0o644
            self.assertEqual((i.external_attr >> 16) & 0o777, expected, i.filename)

    def test_refuses_a_symbolic_link_in_a_zip(self):
        os.symlink("LICENSE", os.path.join(self.one, "COPYING"))
        result = subprocess.run([sys.executable, PACK, "zip", self.out("link.zip"), self.one], capture_output=True,
                                text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("symbolic link", result.stderr)

    def test_tar_keeps_a_link_to_a_file_beside_it(self):
        for top in (self.one, self.two):
            os.symlink("korvane", os.path.join(top, "korvane-gui"))
        one = pack("tar.gz", self.one, self.out("one.tar.gz"))
        self.assertEqual(one, pack("tar.gz", self.two, self.out("two.tar.gz")))
        with tarfile.open(fileobj=io.BytesIO(one), mode="r:gz") as tar:
            link = tar.getmember("korvane-1/korvane-gui")
        self.assertTrue(link.issym())
        self.assertEqual((link.linkname, link.mode, link.mtime, link.uid, link.uname), ("korvane", 0o777,
                                                                                        int(EPOCH), 0, ""))

    def test_tar_refuses_other_links(self):
        for target in ("../outside", "notices", "notices/glibc.txt", "missing"):
            link = os.path.join(self.one, "korvane-gui")
            os.symlink(target, link)
            result = subprocess.run([sys.executable, PACK, "tar.gz", self.out("link.tar.gz"), self.one],
                                    capture_output=True, text=True)
            os.remove(link)
            self.assertNotEqual(result.returncode, 0, target)
            self.assertIn("symbolic link", result.stderr, target)


if __name__ == "__main__":
    unittest.main()
