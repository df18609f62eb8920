"""scripts/leak-check-crashed on ctest logs made up of passed, failed and tracer-crashed tests."""
import subprocess
import sys
import tempfile
from pathlib import Path

JUDGE = sys.argv[1]

TRACER_CRASH = ("Tracer caught signal 11: addr=0xa28 pc=0x7f2cbb8e80f0 sp=0x7f2ca91c2d10\n"
                "==11983==LeakSanitizer has encountered a fatal error.\n")


def block(name, output, verdict):
    """One test's block of LastTest.log; {n} becomes its number."""
    return (f"{{n}}/3 Test: {name}.{{n}}\nOutput:\n{output}<end of output>\n"
            f"Test {verdict}.\n")


PASSED = block("Passed", "[  PASSED  ] 1 test.\n", "Passed")
CRASHED = block("Crashed", "[  PASSED  ] 1 test.\n" + TRACER_CRASH, "Failed")
FAILED = block("Failed", "[  FAILED  ] 1 test.\n", "Failed")
# A real failure whose process then also lost its leak check: still a failure.
FAILED_THEN_CRASHED = block("FailedThenCrashed", "[  FAILED  ] 1 test.\n" + TRACER_CRASH, "Failed")
# A leak found is the leak check's answer, not its crash.
LEAKED = block("Leaked", "[  PASSED  ] 1 test.\n==11983==ERROR: LeakSanitizer: detected memory leaks\n",
               "Failed")

CASES = [
    ("only crashed tracers", [CRASHED, PASSED, CRASHED], 0),
    ("a crash and a failure", [CRASHED, FAILED], 1),
    ("a failure that also crashed", [FAILED_THEN_CRASHED], 1),
    ("a leak", [LEAKED, CRASHED], 1),
    ("nothing failed", [PASSED, PASSED], 1),
]

bad = 0
for what, blocks, expected in CASES:
    with tempfile.TemporaryDirectory() as build:
        log = Path(build, "Testing", "Temporary")
        log.mkdir(parents=True)
        text = "Start testing: Dec 16 01:32 UTC\n" + "".join(
            block.format(n=i + 1) for i, block in enumerate(blocks))
        (log / "LastTest.log").write_text(text)
        status = subprocess.run([sys.executable, JUDGE, build], capture_output=True).returncode
    if status != expected:
        print(f"{what}: exit {status}, expected {expected}")
        bad += 1
sys.exit(1 if bad else 0)
