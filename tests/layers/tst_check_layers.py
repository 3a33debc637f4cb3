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


def target(sources, links=(), includes=()):
    return {"sources": sources, "links": list(links), "interface_links": list(links),
            "include_dirs": list(includes), "interface_include_dirs": list(includes)}


def write_tree(root, files):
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
                                  includes=[app]),
            "orbelin_high": target([os.path.join(app, "high", f) for f in ("high.h", "high.cpp")],
                                   links=["orbelin_low", "Qt6::Core"], includes=[app]),
            "app": target([os.path.join(app, "high", "widgets", "panel.cpp"),
                           os.path.join(app, "app_entry.cpp")], links=["orbelin_high"]),
            "orbelin_devserver": target([os.path.join(root, "devserver", "server.cpp")],
                                        includes=[root]),
            "tst_low": target([os.path.join(root, "tests", "low", "tst_low.cpp")],
                              links=["orbelin_low"]),
        },
    }
    # The dev server sees app/ through a linked library, as a careless CMake edit would do.
    graph["targets"]["orbelin_devserver"]["include_dirs"].append(app)
    path = os.path.join(root, "layer_graph.json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(graph, handle)
    return path


def run_check(graph):
    return subprocess.run([sys.executable, CHECK, "--graph", graph], capture_output=True,
                          text=True, check=False)


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            result = run_check(write_tree(root, CLEAN_TREE))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(result.stdout, "")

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
