#!/usr/bin/env python3
"""Every link of the documents resolves: the relative links and #anchors of
README.md and doc/*.md name a file that exists and, with an anchor, a heading
of that Markdown file (its anchor as GitHub makes it: lower case, punctuation
dropped, spaces as hyphens, repeats numbered -1, -2, ...). Links to web
addresses are not fetched. Fenced code blocks and code spans are skipped.

    tests/docs/doc_links.py [TOP]      check the documents under TOP (default: this checkout)
    tests/docs/doc_links.py --installed CMAKE BUILD
                                       install the build tree BUILD into a scratch prefix
                                       (CMAKE --install) and check the installed README's folder
    tests/docs/doc_links.py --self-test

TOP may be a folder where the README is shipped (an unpacked release file, or
the README's folder after an install): its links lead into doc/ beside it,
which holds the documents (scripts/release/check.sh checks every release file
so).

Exit status 0 when every link resolves; 1 with one line per broken link.
"""

import os
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """(line number, line) outside fenced code blocks, with code spans blanked."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.lstrip()
        match = re.match(r"(`{3,}|~{3,})", stripped)
        if match:
            if fence is None:
                fence = match.group(1)[0] * len(match.group(1))
            elif stripped.startswith(fence):
                fence = None
            continue
        if fence is None:
            yield number, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def slug(heading):
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.strip().lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fence = None
    for line in text.split("\n"):
        stripped = line.lstrip()
        match = re.match(r"(`{3,}|~{3,})", stripped)
        if match:
            fence = None if fence and stripped.startswith(fence) else (fence or match.group(1))
            continue
        if fence:
            continue
        heading = HEADING.match(line)
        if heading:
            base = slug(heading.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def documents(top):
    paths = [os.path.join(top, "README.md")]
    doc = os.path.join(top, "doc")
    if os.path.isdir(doc):
        paths += sorted(os.path.join(doc, n) for n in os.listdir(doc) if n.endswith(".md"))
    return [p for p in paths if os.path.isfile(p)]


def broken_links(top, checked=None):
    problems = []
    for path in documents(top):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        where = os.path.relpath(path, top)
        for number, line in prose_lines(text):
            for match in LINK.finditer(line):
                target = match.group(1)
                if not target or re.match(r"[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # a web address or mailto: not checked here
                if checked is not None:
                    checked.append(target)
                file_part, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                if not os.path.exists(resolved):
                    problems.append(f"{where}:{number}: {target}: no such file")
                    continue
                if anchor:
                    if not resolved.endswith(".md") or os.path.isdir(resolved):
                        problems.append(f"{where}:{number}: {target}: an anchor into a file that is not Markdown")
                    elif anchor not in anchors(resolved):
                        problems.append(f"{where}:{number}: {target}: no heading with the anchor #{anchor}")
    return problems


def self_test():
    """A small tree with one good link of each kind and one broken link of each kind."""
    with tempfile.TemporaryDirectory() as top:
        os.mkdir(os.path.join(top, "doc"))
        with open(os.path.join(top, "README.md"), "w") as f:
            f.write("# Top\n\n## Getting it: the files\n\n## Getting it: the files\n\n"
                    "[a](doc/a.md) [b](doc/a.md#the-page-web) [c](#getting-it-the-files-1) "
                    "![p](doc/p.png) [w](https://example.org/x) `[x](doc/missing.md)`\n\n"
                    "```\n[y](doc/missing.md)\n```\n"
                    "[bad file](doc/missing.md) [bad anchor](doc/a.md#nowhere) [bad here](#getting-it-the-files-2)\n")
        with open(os.path.join(top, "doc", "a.md"), "w") as f:
            f.write("# A\n\n## The page (`web/`)\n\n[up](../README.md#top) [bad up](../README.md#a)\n")
        open(os.path.join(top, "doc", "p.png"), "w").close()
        found = sorted(p.split(": ", 1)[0] + ": " + p.split(": ")[1] for p in broken_links(top))
        expected = sorted(["README.md:12: doc/missing.md", "README.md:12: doc/a.md#nowhere",
                           "README.md:12: #getting-it-the-files-2", "doc/a.md:5: ../README.md#a"])
        if found != expected:
            print("doc_links self-test: expected", expected, "found", found)
            return 1
    print("doc_links self-test: the broken links of the fixture are found, and only those")
    return 0


def installed(cmake, build):
    """Installs BUILD into a scratch prefix; the installed README's folder must
    hold in doc/ the documents of this checkout's doc/ (*.md, *.png, korvane.6),
    and every link of the README and those documents must resolve there."""
    source = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    with tempfile.TemporaryDirectory() as prefix:
        done = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if done.returncode != 0:
            print(f"doc_links: {cmake} --install {build} failed:\n{done.stdout}{done.stderr}")
            return 1
        readmes = [root for root, _, files in os.walk(prefix) if "README.md" in files]
        if len(readmes) != 1:
            print(f"doc_links: the install holds {len(readmes)} README.md files, not one")
            return 1
        top = readmes[0]
        wanted = sorted(n for n in os.listdir(os.path.join(source, "doc"))
                        if n.endswith((".md", ".png")) or n == "korvane.6")
        doc = os.path.join(top, "doc")
        found = sorted(os.listdir(doc)) if os.path.isdir(doc) else []
        if found != wanted:
            print(f"doc_links: the installed doc/ holds {found}, the sources' documents are {wanted}")
            return 1
        problems = broken_links(top)
        for problem in problems:
            print("installed " + problem)
        if problems:
            return 1
        print(f"doc_links: the installed README ({os.path.relpath(top, prefix)}) and its {len(wanted)} documents:"
              " every relative link resolves")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) == 4 and argv[1] == "--installed":
        return installed(argv[2], argv[3])
    top = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    checked = []
    problems = broken_links(top, checked)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"doc_links: all {len(checked)} relative links of {len(documents(top))} documents resolve,"
          f" {sum('#' in t for t in checked)} of them with an anchor")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
