#!/usr/bin/env python3
"""scripts/check-layers on a tiny tree: passes when every include is within the
library's dependencies, fails and names the file on a planted violation."""
import os
import subprocess
import sys
import tempfile

script = sys.argv[1]


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


def run(root):
    p = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
    return p.returncode, p.stdout


with tempfile.TemporaryDirectory() as root:
    write(root, "src/low/CMakeLists.txt", "mavrin_subsystem(low SOURCES low.cpp)\n"
          "mavrin_headers(low_record HEADERS record.h)\n")
    write(root, "src/low/low.h", "#pragma once\n")
    write(root, "src/low/record.h", "#pragma once\n")
    write(root, "src/low/low.cpp", '#include "low/low.h"\n')
    write(root, "src/mid/CMakeLists.txt", "mavrin_subsystem(mid SOURCES mid.cpp DEPS mavrin_low)\n")
    write(root, "src/mid/mid.h", '#pragma once\n#include "low/low.h"\n')
    write(root, "src/mid/mid.cpp", '#include "mid/mid.h"\n')
    write(root, "src/top/CMakeLists.txt", "mavrin_subsystem(top SOURCES top.cpp DEPS mavrin_mid mavrin_low_record)\n")
    write(root, "src/top/top.cpp", '#include "mid/mid.h"\n#include "low/record.h"\n')
    rc, out = run(root)
    assert rc == 0, out

    # top reaches past mid into low without naming it.
    write(root, "src/top/top.cpp", '#include "mid/mid.h"\n#include "low/low.h"\n')
    rc, out = run(root)
    assert rc == 1, out
    assert "src/top/top.cpp: includes low/low.h of mavrin_low, which mavrin_top does not depend on" in out, out

    # A header of the library counts too.
    write(root, "src/top/top.cpp", '#include "mid/mid.h"\n')
    write(root, "src/top/top.h", '#include "low/low.h"\n')
    rc, out = run(root)
    assert rc == 1 and "src/top/top.h: includes low/low.h" in out, out
print("ok")
