#!/usr/bin/env python3
"""Whole-game benchmark: a room of 10,000 instances whose Step and Draw events do
a little arithmetic, run unpaced; and the same room with empty events, so the
runtime's own share of a step shows beside the game code's."""
import json, os, subprocess, sys, tempfile, time

bindir = sys.argv[1]
frames = int(sys.argv[2]) if len(sys.argv) > 2 else 200
count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000

def project(step_code, draw_code):
    instances = [{"object": "oThing", "x": i % 640, "y": (i // 640) * 4} for i in range(count)]
    return {
        "name": "stepbench",
        "window": {"width": 64, "height": 64},
        "objects": {"oThing": {"events": {"create": "a = 0; b = 1;", "step": step_code, "draw": draw_code}}},
        "rooms": {"rm": {"width": 640, "height": 640, "speed": 60, "instances": instances}},
    }

def run(step_code, draw_code):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "project.json"), "w") as f:
            json.dump(project(step_code, draw_code), f)
        game = os.path.join(d, "game.win")
        subprocess.run([os.path.join(bindir, "mavrin-pack"), d, "-o", game], check=True)
        def timed(n):
            t0 = time.perf_counter()
            subprocess.run([os.path.join(bindir, "mavrin"), "-headless", "-nopacing", "-frames", str(n), game],
                           check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, XDG_DATA_HOME=d))
            return time.perf_counter() - t0
        # Start-up and loading cancel out between a short and a long run.
        return (timed(frames) - timed(frames // 10)) / (frames - frames // 10)

busy = run("a += b * 2; b = a mod 7 + 1;", "a -= 1;")
empty = run("", "")
print(f"step of {count} instances: {busy * 1e6:.0f} us with events doing arithmetic, "
      f"{empty * 1e6:.0f} us with empty events; runtime overhead per instance per step "
      f"{empty / count * 1e9:.0f} ns ({empty / busy * 100:.0f}% of the step)")
