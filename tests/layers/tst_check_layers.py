#!/usr/bin/env python3
"""The layering check on a small tree: clean it passes, each planted violation fails it."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-layers")

# Two libraries (high links low), the app library with a widgets/ folder, the dev server.
CLEAN_TREE = {
    "app/low/low.h": "#pragma once\n#include <QtCore/QString>\n",
    "app/low/low.cpp": '#include "low/low.h"\n#include "low.moc"\n',
    "app/high/high.h": '#pragma once\n#include "low/low.h"\n',
    "app/high/high.cpp": '#include "high/high.h"\n// #include "app_only/thing.h" in a comment\n',
    "app/high/widgets/panel.cpp": '#include "high/high.h"\n#include <QtWidgets/QWidget>\n'
                                  "#include <QPushButton>\n",
    "app/app_entry.cpp": '#include "high/high.h"\n#include <QApplication>\n',
    "devserver/server.cpp": '#include "devserver/server.h"\n#include <QtNetwork/QTcpServer>\n',
    "devserver/server.h": "#pragma once\n",
    "tests/low/tst_low.cpp": '#include "low/low.h"\n#include <QtWidgets/QWidget>\n',
    "qt/QtWidgets/QWidget": "",
    "qt/QtWidgets/QPushButton": "",
    "qt/QtWidgets/QApplication": "",
}

# (name, file, text appended to it, words the report must hold)
PLANTED = [
    ("include upward", "app/low/low.cpp", '#include "high/high.h"\n',
     ["app/low/low.cpp:3", "high/high.h", "orbelin_high", "orbelin_low"]),
    ("QtWidgets header by module path", "app/high/high.cpp", "#include <QtWidgets/QWidget>\n",
     ["app/high/high.cpp:3", "QtWidgets/QWidget"]),
    ("QtWidgets header by class name", "app/low/low.h", "#include <QPushButton>\n",
     ["app/low/low.h:3", "QPushButton"]),
    ("dev server includes the app", "devserver/server.cpp", '#include "low/low.h"\n',
     ["devserver/server.cpp:3", "low/low.h"]),
    ("test includes what it does not link", "tests/low/tst_low.cpp", '#include "high/high.h"\n',
     ["tests/low/tst_low.cpp:3", "orbelin_high"]),
]


def target(sources, links=(), includes=(), rank=None, folder=""):
    entry = {"sources": sources, "links": list(links), "interface_links": list(links),
             "include_dirs": list(includes), "interface_include_dirs": list(includes)}
    if rank is not None:
        entry["rank"] = str(rank)
        entry["folder"] = folder
    return entry


# The library table of the docs, as docs/architecture.md writes it.
DOCS = """| library | rank | folder | what |
|---|---|---|---|
| `orbelin_low` | 1 | `low` | the bottom |
| `orbelin_high` | 2 | `high` | above it |
| `app` | 5 | | the app library |
"""


def write_tree(root, files, graph_edit=None):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
    app = os.path.join(root, "app")
    graph = {
        "source_dir": root,
        "qt_widgets_include_dirs": [os.path.join(root, "qt"), os.path.join(root, "qt", "QtWidgets")],
        "targets": {
            "orbelin_low": target([os.path.join(app, "low", f) for f in ("low.h", "low.cpp")],
                                  includes=[app], rank=1, folder="low"),
            "orbelin_high": target([os.path.join(app, "high", f) for f in ("high.h", "high.cpp")],
                                   links=["orbelin_low", "Qt6::Core"], includes=[app], rank=2,
                                   folder="high"),
            "app": target([os.path.join(app, "high", "widgets", "panel.cpp"),
                           os.path.join(app, "app_entry.cpp")], links=["orbelin_high"], rank=5),
            "orbelin_devserver": target([os.path.join(root, "devserver", "server.cpp")],
                                        includes=[root]),
            "tst_low": target([os.path.join(root, "tests", "low", "tst_low.cpp")],
                              links=["orbelin_low"]),
        },
    }
    # The dev server sees app/ through a linked library, as a careless CMake edit would do.
    graph["targets"]["orbelin_devserver"]["include_dirs"].append(app)
    if graph_edit:
        graph_edit(graph["targets"])
    path = os.path.join(root, "layer_graph.json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(graph, handle)
    return path


def run_check(graph, docs=None):
    command = [sys.executable, CHECK, "--graph", graph]
    if docs is not None:
        path = os.path.join(os.path.dirname(graph), "docs.md")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(docs)
        command += ["--docs", path]
    return subprocess.run(command, capture_output=True, text=True, check=False)


def link_up(targets):
    targets["orbelin_low"]["links"].append("orbelin_high")


def same_rank(targets):
    targets["orbelin_high"]["rank"] = "1"


def unranked(targets):
    del targets["orbelin_high"]["rank"]


# (name, change of the graph, docs text, words the report must hold)
PLANTED_RANKS = [
    ("link to a higher rank", link_up, DOCS, ["orbelin_low (rank 1) links orbelin_high of rank 2"]),
    ("link within one rank", same_rank, DOCS.replace("| 2 |", "| 1 |"),
     ["orbelin_high (rank 1) links orbelin_low of rank 1"]),
    ("library of app/ without a rank", unranked, DOCS.replace("| `orbelin_high` | 2 | `high` | above it |\n", ""),
     ["orbelin_high: builds files of app/ but states no RANK"]),
    ("docs table misses a library", None,
     DOCS.replace("| `orbelin_high` | 2 | `high` | above it |\n", ""),
     ["docs.md", "does not list orbelin_high (rank 2)"]),
    ("docs table with a wrong rank", None, DOCS.replace("| `orbelin_low` | 1 |", "| `orbelin_low` | 3 |"),
     ["docs.md:3", "orbelin_low is rank 1 in low, the table says 3 in low"]),
    ("docs table with a wrong folder", None, DOCS.replace("| `low` |", "| `lower` |"),
     ["docs.md:3", "the table says 1 in lower"]),
    ("docs table lists a library that is gone", None,
     DOCS + "| `orbelin_gone` | 3 | `gone` | removed |\n", ["docs.md:6", "orbelin_gone"]),
]


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            result = run_check(write_tree(root, CLEAN_TREE))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

    def test_clean_ranks_and_docs_pass(self):
        with tempfile.TemporaryDirectory() as root:
            result = run_check(write_tree(root, CLEAN_TREE), DOCS)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_planted_rank_violation_fails(self):
        for name, edit, docs, words in PLANTED_RANKS:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                result = run_check(write_tree(root, CLEAN_TREE, edit), docs)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 1, result.stdout)
                for word in words:
                    self.assertIn(word, lines[0])

    def test_planted_violation_fails(self):
        for name, rel, extra, words in PLANTED:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                files = dict(CLEAN_TREE)
                files[rel] += extra
                result = run_check(write_tree(root, files))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), 1, result.stdout)
                for word in words:
                    self.assertIn(word, lines[0])


if __name__ == "__main__":
    unittest.main()
