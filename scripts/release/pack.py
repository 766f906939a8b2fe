#!/usr/bin/env python3
"""Packs a folder into a release archive that depends on nothing but the
folder's file names and contents.

    pack.py tar.gz ARCHIVE FOLDER      ARCHIVE holds FOLDER's name as its one top folder
    pack.py zip ARCHIVE FOLDER

Every member has the time of SOURCE_DATE_EPOCH (the last commit's time, set by
make release; 2024-01-01 when it is not set), owner and group 0 without names,
mode 0755 (folders and executable files) or 0644 (everything else), and the
members come in sorted order, folders before their contents. The gzip header
carries no file name and no time; the zip members carry no extra fields (no
owners, no access times). So the same sources give the same bytes, whoever
packs them, wherever and whenever.

A symbolic link to a file beside it (a plain name, such as korvane-gui ->
korvane) is packed as a link in a tar.gz, with mode 0777 as links have; any
other link, and every link in a zip, is refused.
"""

import gzip
import os
import stat
import sys
import tarfile
import time
import zipfile

DEFAULT_EPOCH = 1704067200  # 2024-01-01 00:00:00 UTC


def source_date_epoch():
    text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not text:
        return DEFAULT_EPOCH
    if not text.isdigit():
        sys.exit(f"pack.py: SOURCE_DATE_EPOCH is not a number of seconds: {text!r}")
    return int(text)


def members(folder, links_allowed):
    """(archive name, path, is folder) of FOLDER and everything under it, sorted
    by archive name; symbolic links are refused unless `links_allowed`, and then
    allowed only to a plain file in the same folder."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                target = os.readlink(path)
                beside = os.path.join(root, target)
                if not links_allowed or "/" in target or target in (".", "..") or not os.path.isfile(beside) \
                        or os.path.islink(beside):
                    sys.exit(f"pack.py: {path} is a symbolic link" +
                             ("" if not links_allowed else " to something other than a file beside it"))
            relative = os.path.relpath(path, os.path.dirname(os.path.normpath(folder)))
            found.append((relative.replace(os.sep, "/"), path, os.path.isdir(path) and not os.path.islink(path)))
    return sorted(found, key=lambda m: m[0].split("/"))


def mode_of(path, is_folder):
    if is_folder or os.stat(path).st_mode & stat.S_IXUSR:
        return 0o755
    return 0o644


def pack_tar_gz(archive, folder, epoch):
    with open(archive, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as packed:
            with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as tar:
                for name, path, is_folder in members(folder, links_allowed=True):
                    info = tarfile.TarInfo(name + "/" if is_folder else name)
                    info.mtime = epoch
                    info.uid = info.gid = 0
                    info.uname = info.gname = ""
                    if os.path.islink(path):
                        info.type = tarfile.SYMTYPE
                        info.linkname = os.readlink(path)
                        info.mode = 0o777
                        tar.addfile(info)
                        continue
                    info.type = tarfile.DIRTYPE if is_folder else tarfile.REGTYPE
                    info.mode = mode_of(path, is_folder)
                    if is_folder:
                        tar.addfile(info)
                    else:
                        info.size = os.path.getsize(path)
                        with open(path, "rb") as data:
                            tar.addfile(info, data)


def pack_zip(archive, folder, epoch):
    # Zip times are local times of day without a zone, two seconds apart and
    # no earlier than 1980: the epoch's time in UTC, as near as they allow.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as zipped:
        for name, path, is_folder in members(folder, links_allowed=False):
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=date_time)
            info.create_system = 3  # Unix, so that the mode below is read
            kind = stat.S_IFDIR if is_folder else stat.S_IFREG
            info.external_attr = (kind | mode_of(path, is_folder)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the MS-DOS folder flag
                zipped.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as data:
                    zipped.writestr(info, data.read(), compresslevel=9)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("tar.gz", "zip"):
        sys.exit("usage: pack.py tar.gz|zip ARCHIVE FOLDER")
    kind, archive, folder = argv[1:]
    if not os.path.isdir(folder):
        sys.exit(f"pack.py: {folder} is not a folder")
    epoch = source_date_epoch()
    if kind == "tar.gz":
        pack_tar_gz(archive, folder, epoch)
    else:
        pack_zip(archive, folder, epoch)


if __name__ == "__main__":
    main(sys.argv)
