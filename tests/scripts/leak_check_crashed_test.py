"""scripts/leak-check-crashed on real ctest runs of passed, failed and tracer-crashed tests."""
import subprocess
import sys
import tempfile
from pathlib import Path

JUDGE = sys.argv[1]

TRACER_CRASH = ("Tracer caught signal 11: addr=0xa28 pc=0x7f2cbb8e80f0 sp=0x7f2ca91c2d10\n"
                "==11983==LeakSanitizer has encountered a fatal error.\n")

# What each kind of test prints and how it ends.
KINDS = {
    "Passed": ("[  PASSED  ] 1 test.\n", 0),
    # ctest words this verdict differently ("Test Pass Reason:"), it is still a pass.
    "PassedByItsOutput": ("[  PASSED  ] 1 test.\nmain starts\n", 0),
    "Crashed": ("[  PASSED  ] 1 test.\n" + TRACER_CRASH, 1),
    "Failed": ("[  FAILED  ] 1 test.\n", 1),
    # A real failure whose process then also lost its leak check: still a failure.
    "FailedThenCrashed": ("[  FAILED  ] 1 test.\n" + TRACER_CRASH, 1),
    # A leak found is the leak check's answer, not its crash.
    "Leaked": ("[  PASSED  ] 1 test.\n==11983==ERROR: LeakSanitizer: detected memory leaks\n", 1),
}

CASES = [
    ("only crashed tracers among passes", ["Crashed", "Passed", "PassedByItsOutput", "Crashed"], 0),
    ("a crash and a failure", ["Crashed", "Failed"], 1),
    ("a failure that also crashed", ["FailedThenCrashed"], 1),
    ("a leak", ["Leaked", "Crashed"], 1),
    ("nothing failed", ["Passed", "PassedByItsOutput"], 1),
]


def write_project(source, kinds):
    """A project whose tests print what their kind prints and end as it ends."""
    lines = ["cmake_minimum_required(VERSION 3.16)", "project(judged NONE)", "enable_testing()"]
    for i, kind in enumerate(kinds):
        output, status = KINDS[kind]
        printed = source / f"{kind}.out"
        printed.write_text(output)
        lines.append(f"add_test(NAME {kind}.{i} COMMAND sh -c \"cat '{printed}'; exit {status}\")")
        if kind == "PassedByItsOutput":
            lines.append(f"set_tests_properties({kind}.{i} PROPERTIES "
                         "PASS_REGULAR_EXPRESSION \"main starts\")")
    (source / "CMakeLists.txt").write_text("\n".join(lines) + "\n")


bad = 0
for what, kinds, expected in CASES:
    with tempfile.TemporaryDirectory() as top:
        source, build = Path(top, "source"), Path(top, "build")
        source.mkdir()
        write_project(source, kinds)
        subprocess.run(["cmake", "-S", source, "-B", build], check=True, capture_output=True)
        subprocess.run(["ctest", "--test-dir", build, "-j", "4"], capture_output=True)
        status = subprocess.run([sys.executable, JUDGE, build], capture_output=True).returncode
    if status != expected:
        print(f"{what}: exit {status}, expected {expected}")
        bad += 1
sys.exit(1 if bad else 0)
