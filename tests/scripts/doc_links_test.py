#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md leads to a file of the checkout, and
every #anchor to a heading of the file it names.

  doc_links_test.py SOURCE_DIR

Links inside fenced code blocks are text, not links; addresses with a scheme
(https:, mailto:) are not followed.
"""
import glob
import os
import re
import sys
import tempfile
import unittest

SOURCE = sys.argv[1]
del sys.argv[1]

FENCE = re.compile(r"^```.*?^```", re.S | re.M)
# [text](target) and ![alt](target); the text may hold backticks and brackets of its own.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)


def anchor(heading):
    """The anchor that a Markdown renderer gives a heading (GitHub's rule)."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors_of(path):
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    return {anchor(h) for h in HEADING.findall(text)}


def links_of(path):
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    return [m.group(1) for m in LINK.finditer(text)]


def broken_links(path):
    """The links of the file at `path` that lead nowhere, each with the reason."""
    broken = []
    for target in links_of(path):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue
        file_part, _, fragment = target.partition("#")
        destination = (os.path.normpath(os.path.join(os.path.dirname(path), file_part))
                       if file_part else path)
        if not os.path.exists(destination):
            broken.append(f"{target}: no such file")
        elif fragment and (os.path.isdir(destination) or not destination.endswith(".md")
                           or fragment not in anchors_of(destination)):
            broken.append(f"{target}: no heading #{fragment}")
    return broken


class DocumentLinks(unittest.TestCase):
    def test_every_link_leads_somewhere(self):
        files = [os.path.join(SOURCE, "README.md")] + sorted(
            glob.glob(os.path.join(SOURCE, "docs", "*.md")))
        for path in files:
            with self.subTest(os.path.relpath(path, SOURCE)):
                self.assertEqual(broken_links(path), [])

    def test_the_checker_finds_what_is_broken(self):
        with tempfile.TemporaryDirectory() as top:
            os.makedirs(os.path.join(top, "docs"))
            with open(os.path.join(top, "README.md"), "w", encoding="utf-8") as f:
                f.write("# Try the CLI\n")
            open(os.path.join(top, "docs", "window.png"), "wb").close()
            sample = os.path.join(top, "docs", "sample.md")
            with open(sample, "w", encoding="utf-8") as f:
                f.write("# A heading, with punctuation!\n\n"
                        "[fine](#a-heading-with-punctuation) [fine](../README.md#try-the-cli)\n"
                        "![fine](window.png) [`code` text](window.png) [external](https://x.org/y)\n"
                        "[gone](nowhere.md) [no heading](../README.md#nowhere)\n"
                        "```\n[in code](not-a-link.md)\n```\n")
            self.assertEqual(broken_links(sample), ["nowhere.md: no such file",
                                                    "../README.md#nowhere: no heading #nowhere"])

if __name__ == "__main__":
    unittest.main(verbosity=2)
