#!/usr/bin/env python3
"""Fails when a program links one of the named shared libraries (by ldd), so the
toolchain stays free of the window system, the graphics driver and the sound
library. Usage: check_linked.py PROGRAM NAME..."""
import subprocess
import sys

program, names = sys.argv[1], sys.argv[2:]
linked = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
found = [line.strip() for line in linked.splitlines() if any(n in line.split("=>")[0] for n in names)]
for line in found:
    print(f"{program} links {line}")
if found:
    sys.exit(1)
print(f"{program} links none of {', '.join(names)}")
