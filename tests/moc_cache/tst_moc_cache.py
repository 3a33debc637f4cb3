#!/usr/bin/env python3
"""The moc cache wrapper: two build folders at different depths share one cache, and the
output each of them gets includes its header by a path that resolves from that folder."""

import os
import subprocess
import sys
import tempfile
import unittest

TEMPLATE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "cmake", "moc_cache.py.in")

# Writes what moc writes for the include: "<prefix>/<name>" with -p, else the header's path
# relative to the output folder; counts its runs in RUNS.
FAKE_MOC = r'''#!/usr/bin/env python3
import os, sys
args = sys.argv[1:]
out = args[args.index("-o") + 1]
header = args[-1]
if "-p" in args:
    include = args[args.index("-p") + 1] + "/" + os.path.basename(header)
else:
    include = os.path.relpath(header, os.path.dirname(out))
os.makedirs(os.path.dirname(out), exist_ok=True)
with open(out, "w") as f:
    f.write('#include "%s"\n// moc output\n' % include)
with open(out + ".d", "w") as f:
    f.write("%s: %s\n" % (out, header))
with open(os.environ["RUNS"], "a") as f:
    f.write("run\n")
'''


class MocCacheTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.source = os.path.join(root, "src")
        self.header = os.path.join(self.source, "app", "area", "thing.h")
        os.makedirs(os.path.dirname(self.header))
        with open(self.header, "w") as f:
            f.write("class Thing { Q_OBJECT };\n")
        self.moc = os.path.join(root, "fake-moc")
        with open(self.moc, "w") as f:
            f.write(FAKE_MOC)
        os.chmod(self.moc, 0o755)
        self.cache = os.path.join(root, "cache")
        self.runs = os.path.join(root, "runs")
        open(self.runs, "w").close()

    def tearDown(self):
        self.tmp.cleanup()

    def wrapper(self, build):
        """The wrapper as CMake configures it for the build folder `build` (below the source)."""
        with open(TEMPLATE, encoding="utf-8") as f:
            text = f.read()
        for name, value in {"orbelin_moc_python": sys.executable, "orbelin_moc_real": self.moc,
                            "PROJECT_SOURCE_DIR": self.source, "PROJECT_BINARY_DIR": build,
                            "orbelin_moc_skipped_dirs": "", "orbelin_moc_cache_root": self.cache
                            }.items():
            text = text.replace("@%s@" % name, value)
        os.makedirs(build, exist_ok=True)
        path = os.path.join(build, "moc-cached")
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
        return path

    def run_moc(self, build, prefix):
        out = os.path.join(build, "app", "lib_autogen", "HASH", "moc_thing.cpp")
        args = ["-o", out, "--output-dep-file", "-I" + os.path.join(self.source, "app")]
        if prefix:
            args += ["-p", "area"]
        args.append(self.header)
        env = dict(os.environ, RUNS=self.runs)
        env.pop("CCACHE_DISABLE", None)
        env.pop("ORBELIN_MOC_CACHE", None)
        subprocess.run([self.wrapper(build)] + args, check=True, env=env)
        with open(out) as f:
            include = f.readline().split('"')[1]
        return out, include

    def moc_runs(self):
        with open(self.runs) as f:
            return len(f.read().splitlines())

    def resolves(self, out, include):
        for folder in (os.path.dirname(out), os.path.join(self.source, "app")):
            if os.path.isfile(os.path.join(folder, include)):
                return True
        return False

    def two_depths(self, prefix):
        near = os.path.join(self.source, "build", "debug")
        deep = os.path.join(self.source, "out", "x", "y", "z")
        out, include = self.run_moc(near, prefix)
        self.assertTrue(self.resolves(out, include), include)
        out, include = self.run_moc(deep, prefix)
        self.assertTrue(self.resolves(out, include), include)

    def test_output_by_include_path_is_shared(self):
        self.two_depths(prefix=True)
        self.assertEqual(self.moc_runs(), 1)

    def test_output_by_relative_path_is_never_kept(self):
        # Its include would not resolve from another depth: moc runs again there.
        self.two_depths(prefix=False)
        self.assertEqual(self.moc_runs(), 2)

if __name__ == "__main__":
    unittest.main()
