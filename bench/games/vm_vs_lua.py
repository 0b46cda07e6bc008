#!/usr/bin/env python3
"""The virtual machine against Lua 5.4, whole process: each program of bench/games/vm
exists as a one-file game (NAME.zol, whose room creation code runs it and ends the
game) and as a Lua script (NAME.lua). Both print one result, which must agree.
Each side's best of N wall times has its own empty program's best subtracted, so
the ratio is about the program, not about start-up; CPU times (user + system) are
shown beside them, as they suffer less when the machine is busy. Each program runs
for at least a tenth of a second in Lua and several tenths in the runtime, so that
the spread of the runtime's start-up (about a quarter of a second) does not decide
the ratio. On a shared machine times of one binary still vary by a fifth or more
between runs: take the best of several runs (the second argument) before judging."""
import os, shutil, subprocess, sys, tempfile, time

bindir = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vm")
lua = shutil.which("lua5.4")
if not lua:
    sys.exit("vm_vs_lua: lua5.4 is not installed (scripts/install-deps)")

# (program, target ratio): the machine is to be no slower than Lua on any of them.
PROGRAMS = [("arith", 1.0), ("fib", 1.0), ("nested", 1.0), ("strings", 1.0), ("arrays", 1.0),
            ("arrays_grow", 1.0), ("globals", 1.0), ("instance", 1.0), ("with_builtin", 1.0),
            ("string_ops", 1.0), ("builtin_calls", 1.0)]


def best(cmd, env=None, before=None):
    """Best wall time and best CPU time (user + system) of the runs, and the output."""
    walls, cpus, out = [], [], b""
    for _ in range(runs):
        if before:
            before()
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        walls.append(time.perf_counter() - t0)
        cpus.append(usage.ru_utime + usage.ru_stime)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit(f"vm_vs_lua: {cmd} exited with {p.returncode}")
    return (min(walls), min(cpus)), out


def run_zol(name, work):
    game = os.path.join(work, name + ".win")
    subprocess.run([os.path.join(bindir, "mavrin-pack"), os.path.join(here, name + ".zol"), "-o", game], check=True)
    log = os.path.join(work, name + ".log")
    cmd = [os.path.join(bindir, "mavrin"), "-headless", "-nopacing", "-frames", "10", "-debugoutput", log, game]
    # The debug output file is appended to: each run starts without it.
    t, _ = best(cmd, dict(os.environ, XDG_DATA_HOME=work), lambda: os.path.exists(log) and os.remove(log))
    with open(log) if os.path.exists(log) else open(os.devnull) as f:
        return t, f.read().strip()


def run_lua(name):
    t, out = best([lua, os.path.join(here, name + ".lua")])
    return t, out.decode().strip()


def same(a, b):
    try:
        return float(a) == float(b)
    except ValueError:
        return a == b


with tempfile.TemporaryDirectory() as work:
    # The start-up cost varies most from run to run: it gets more tries.
    programs_runs, runs = runs, max(runs, 5)
    (zol_empty, zol_empty_cpu), _ = run_zol("empty", work)
    (lua_empty, lua_empty_cpu), _ = run_lua("empty")
    runs = programs_runs
    print(f"start-up and shutdown (empty program, best of {max(runs, 5)}): mavrin {zol_empty * 1000:.0f} ms wall, "
          f"{zol_empty_cpu * 1000:.0f} ms CPU; lua5.4 {lua_empty * 1000:.0f} ms wall, {lua_empty_cpu * 1000:.0f} ms CPU; "
          f"subtracted below (best of {runs} each; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
    print(f"{'program':<12} {'mavrin ms':>10} {'lua ms':>8} {'ratio':>6} {'target':>6}   "
          f"{'CPU ms: mavrin':>14} {'lua':>6} {'ratio':>6}  result")
    failed = False
    for name, target in PROGRAMS:
        (zt, zc), zout = run_zol(name, work)
        (lt, lc), lout = run_lua(name)
        z, l = max(zt - zol_empty, 0.0), max(lt - lua_empty, 1e-6)
        zc, lc = max(zc - zol_empty_cpu, 0.0), max(lc - lua_empty_cpu, 1e-6)
        agree = same(zout, lout)
        failed |= not agree
        mark = "ok" if z / l <= target else "over"
        print(f"{name:<12} {z * 1000:>10.0f} {l * 1000:>8.0f} {z / l:>5.1f}x {target:>5.1f}x   "
              f"{zc * 1000:>14.0f} {lc * 1000:>6.0f} {zc / lc:>5.1f}x  "
              f"{mark}{'' if agree else f'  RESULTS DIFFER: {zout!r} vs {lout!r}'}")
    if failed:
        sys.exit(1)
