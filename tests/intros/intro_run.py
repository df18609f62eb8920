#!/usr/bin/python3
# The shipped program "intro" seen and heard from outside: run under the test display and audio
# server, its window is found and read back through the X server, keys are sent as a user types
# them and the sound it plays is recorded from the audio server. Every timing is anchored on a
# transition seen on screen, with tolerances of several frames.
#   intro_run.py PATH_TO_INTRO [--sanitized]   (from the project root, with DISPLAY and JACK set up)
# --sanitized: the program runs under a sanitizer, many times slower than it is made to, maybe
# on a busy machine. A frame then shows the clock as it was a long frame ago, and frames fall
# behind the audio buffers, so that a pick-up's click times reach the audio side after their
# window and the click is lost. There, how long something took on screen and whether the click
# is heard are the plain pass's to judge: a miss is shown, not counted. All else is judged alike.
import os
import re
import subprocess
import sys
import tempfile
import time
import wave
import array

from PIL import ImageGrab

INTRO = os.path.abspath(sys.argv[1])
SANITIZED = "--sanitized" in sys.argv[2:]
failures = []
LOG_LINE = re.compile(r"^(Zero Priority|TRACE|DEBUG|INFO|NOTICE|WARNING|ERROR|CRITICAL|ALERT|"
                      r"EMERGENCY)\s+\S+:\d+: \(", re.M)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def check_pace(ok, what):
    """A judgment that holds only while the program keeps pace with its audio clock."""
    if SANITIZED and not ok:
        print("skip " + what + " (left to the plain pass)", flush=True)
        return ok
    return check(ok, what)


def sh(*args, timeout=10):
    r = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    return r.stdout


def find_window(proc, limit_s=60.0):
    end = time.monotonic() + limit_s
    while time.monotonic() < end and proc.poll() is None:
        ids = sh("xdotool", "search", "--onlyvisible", "--name", "^intro$").split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    return None


class Window:
    def __init__(self, wid):
        self.wid = wid
        g = dict(l.split("=") for l in sh("xdotool", "getwindowgeometry", "--shell", wid).split())
        self.x, self.y, self.w, self.h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def grab(self):
        return ImageGrab.grab(bbox=(self.x, self.y, self.x + self.w, self.y + self.h),
                              xdisplay=os.environ["DISPLAY"]).convert("RGB")

    def corner(self):
        return ImageGrab.grab(bbox=(self.x + 2, self.y + 2, self.x + 3, self.y + 3),
                              xdisplay=os.environ["DISPLAY"]).convert("RGB").getpixel((0, 0))

    def keys(self, *names):
        sh("xdotool", "windowfocus", "--sync", self.wid)
        for n in names:
            sh("xdotool", "key", n)


def watch(win, until, limit_s):
    """Corner samples (time, rgb) until `until(rgb)` holds or the limit passes."""
    samples = []
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        p = win.corner()
        samples.append((time.monotonic(), p))
        if until(p):
            break
        time.sleep(0.01)
    return samples


def white_box(img, bg_is_red=True):
    px = img.load()
    xs, ys = [], []
    for y in range(0, img.height, 2):
        for x in range(0, img.width, 2):
            r, g, b = px[x, y]
            if r > 230 and g > 200 and b > 200:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def non_black(img):
    px = img.load()
    return sum(1 for y in range(0, img.height, 4) for x in range(0, img.width, 4)
               if sum(px[x, y]) > 60)


def flower_pixels(img):
    """Orange-red pixels: the items' petals."""
    px = img.load()
    return sum(1 for y in range(0, img.height, 2) for x in range(0, img.width, 2)
               if px[x, y][0] > 150 and px[x, y][0] > px[x, y][1] + 60)


def out_ports(limit_s=20.0):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        ports = [p for p in sh("jack_lsp").split() if re.match(r"^PortAudio[^:]*:out_[01]$", p)]
        if len(ports) >= 2:
            return sorted(ports)[:2]
        time.sleep(0.1)
    return []


def normal_run(work):
    out = open(os.path.join(work, "out"), "w+")
    err = open(os.path.join(work, "err"), "w+")
    proc = subprocess.Popen([INTRO], stdout=out, stderr=err)
    try:
        wid = find_window(proc)
        if not check(wid is not None, "the window named \"intro\" opens"):
            return
        win = Window(wid)
        check((win.w, win.h) == (800, 600), "the window is 800 x 600 (%dx%d)" % (win.w, win.h))

        # Title: white fading to red over a second, then press start by itself.
        fade = watch(win, lambda p: p[0] > 200 and p[1] < 8, 30.0)
        greens = [p[1] for _, p in fade if p[0] > 200 and p[1] == p[2]]
        check(greens and max(greens) > 200, "the title begins (nearly) white")
        mid = [g for g in greens if 60 <= g <= 195]
        check(len(mid) >= 2, "the title passes through pink (%d samples)" % len(mid))
        falling = [g for g in greens if g > 110]
        check(all(a >= b - 3 for a, b in zip(falling, falling[1:])), "the fade never goes back")
        ends = [t for t, p in fade if p[1] > 200]
        if ends:
            check_pace(0.6 <= fade[-1][0] - ends[-1] <= 1.6,
                       "white to red in about a second (%.2f s)" % (fade[-1][0] - ends[-1]))

        # Press start: the pink pulse, once every 990 ms, and the centred texts.
        pulse = watch(win, lambda p: False, 2.6)
        g = [p[1] for _, p in pulse]
        check(all(p[0] > 200 for _, p in pulse), "press start stays on red")
        check(max(g) >= 80 and min(g) <= 15, "the pulse goes from red to pink (%d..%d)" %
              (min(g), max(g)))
        peaks = [t for (t, p), (_, q) in zip(pulse, pulse[1:]) if p[1] >= 70 > q[1]]
        check(len(peaks) >= 2, "two pulses seen")
        if len(peaks) >= 2:
            check_pace(0.75 <= peaks[1] - peaks[0] <= 1.25,
                       "a pulse every 990 ms (%.2f s)" % (peaks[1] - peaks[0]))
        box = white_box(win.grab())
        check(box is not None, "the press-start texts are drawn")
        if box:
            centre = (box[0] + box[2]) / 2
            check(abs(centre - 400) <= 8, "the texts are centred (x %.1f)" % centre)
            check(220 <= box[1] <= 300 and 300 <= box[3] <= 360,
                  "the texts sit at the middle (rows %d..%d)" % (box[1], box[3]))

        # Left does nothing here; left-control's release starts the black pre-roll.
        win.keys("Left")
        time.sleep(0.3)
        check(win.corner()[0] > 200, "Left leaves press start alone")
        win.keys("Control_L")
        black = watch(win, lambda p: p == (0, 0, 0), 5.0)
        check(black[-1][1] == (0, 0, 0), "left-control starts the pre-roll: black")
        t0 = black[-1][0]
        first_play = None
        while time.monotonic() < t0 + (60.0 if SANITIZED else 5.0):
            img = win.grab()
            if non_black(img) > 50:
                first_play = time.monotonic()
                break
            time.sleep(0.005)
        check(first_play is not None, "play begins")
        if first_play is None:
            return
        # The pre-roll lasts a second of the audio clock; the first frame of play builds the
        # level and may itself take long (seconds under a sanitizer), so only the lower bound is
        # tight, and the upper one is the plain pass's.
        check(0.8 <= first_play - t0, "after a second of black (%.2f s)" % (first_play - t0))
        check_pace(first_play - t0 <= 4.0, "play within 4 s (%.2f s)" % (first_play - t0))
        time.sleep(0.2)
        img = win.grab()
        px = img.load()
        greens = sum(1 for y in range(0, 600, 3) for x in range(0, 800, 3)
                     if px[x, y][1] > 80 and px[x, y][1] > px[x, y][0] + 40)
        check(greens > 200, "level 0: the field of green crosses (%d)" % greens)
        flower = flower_pixels(img)
        check(flower > 10, "level 0: its one item in view (%d)" % flower)

        # Up to the item, recording what is played: silence, then the pick-up's click.
        ports = out_ports()
        check(len(ports) == 2, "the program's audio ports: %s" % ports)
        wav = os.path.join(work, "rec.wav")
        rec = subprocess.Popen(["jack_rec", "-f", wav, "-d", "12"] + ports,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        sh("xdotool", "windowfocus", "--sync", win.wid)
        sh("xdotool", "keydown", "Up")
        picked = None
        counts = []
        end = time.monotonic() + 9.0
        while time.monotonic() < end:
            counts.append(flower_pixels(win.grab()))
            # The item is gone, or already the next level's eight items are there.
            if counts[-1] < flower / 2 or counts[-1] > 3 * flower:
                picked = time.monotonic()
                break
            time.sleep(0.02)
        sh("xdotool", "keyup", "Up")
        win.grab().save(os.path.join(os.environ.get("INTRO_RUN_SHOTS", work), "picked.png"))
        check(picked is not None, "the item is picked up (%s)" % counts[-5:])
        rec.wait(timeout=30)
        w = wave.open(wav)
        rate = w.getframerate()
        data = array.array("h", w.readframes(w.getnframes()))
        loud = [i // 2 for i, s in enumerate(data) if s != 0]
        check_pace(bool(loud), "a click is heard")
        if loud:
            first = loud[0]
            check(first >= rate * 0.5, "silence before the pick-up (%.2f s)" % (first / rate))
            burst = [i for i in loud if i < first + rate * 0.4]
            window = data[2 * first:2 * (first + rate // 2)]
            check(all(s >= 0 for s in window), "a one-sided noise burst")
            # How much of the burst is heard depends on how soon its time reached the audio side.
            check_pace(len(burst) >= 200, "the burst lasts (%d frames)" % len(burst))
            peak = max(window)
            check(peak <= 0.66 * 32768, "its level is at most the amplitude (%d)" % peak)
            check_pace(0.02 * 32768 < peak, "its level (%d)" % peak)

        win.keys("Escape")
        rc = proc.wait(timeout=30)
        check(rc == 0, "Escape ends it with status 0 (%s)" % rc)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    out.seek(0)
    err.seek(0)
    stdout, stderr = out.read(), err.read()
    lines = stdout.splitlines()
    check(lines[:1] == ["reinit: hello"], "stdout begins with \"reinit: hello\"")
    check(lines.count("Allocating buffer for 256 * 8") == 2, "the click buffers are announced")
    check(bool(lines) and lines[-1].startswith("Freeing "), "the exit's Freeing lines come last")
    check(not LOG_LINE.search(stderr), "no log line on stderr")
    check("ThreadSanitizer" not in stderr and "Sanitizer" not in stderr, "no sanitizer report")
    if failures:
        print("--- stdout\n" + stdout + "--- stderr (log-like lines)\n" +
              "\n".join(l for l in stderr.splitlines() if "ALSA" not in l))


def failing_run(env_changes, message, window_allowed):
    env = dict(os.environ, **env_changes)
    proc = subprocess.Popen([INTRO], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    window_seen = False
    end = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < end:
        if not window_allowed and sh("xdotool", "search", "--name", "^intro$").split():
            window_seen = True
        time.sleep(0.05)
    stdout, stderr = proc.communicate(timeout=30)
    check(proc.returncode == 1, "%s: status 1 (%s)" % (message, proc.returncode))
    check(re.search(r"^ERROR\s+\S+:\d+: \(\w+\) " + re.escape(message) + "$", stderr, re.M),
          "%s: the ERROR line" % message)
    if not window_allowed:
        check(not window_seen, "%s: no window opens" % message)


with tempfile.TemporaryDirectory() as work:
    normal_run(work)
failing_run({"DISPLAY": ":4097"}, "video: cannot open.", True)
failing_run({"JACK_DEFAULT_SERVER": "no-such-server-%d" % os.getpid()}, "audio: cannot open.",
            False)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
