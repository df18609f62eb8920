"""scripts/leak-check-crashed on ctest logs made up of passed, failed and tracer-crashed tests."""
import subprocess
import sys
import tempfile
from pathlib import Path

JUDGE = sys.argv[1]

PASSED = """{n}/3 Test: Passed.{n}
Output:
[  PASSED  ] 1 test.
<end of output>
Test Passed.
"""
CRASHED = """{n}/3 Test: Crashed.{n}
Output:
[  PASSED  ] 1 test.
Tracer caught signal 11: addr=0xa28 pc=0x7f2cbb8e80f0 sp=0x7f2ca91c2d10
==11983==LeakSanitizer has encountered a fatal error.
<end of output>
Test Failed.
"""
FAILED = """{n}/3 Test: Failed.{n}
Output:
[  FAILED  ] 1 test.
<end of output>
Test Failed.
"""
# A real failure whose process then also lost its leak check: still a failure.
FAILED_THEN_CRASHED = """{n}/3 Test: FailedThenCrashed.{n}
Output:
[  FAILED  ] 1 test.
Tracer caught signal 11: addr=0xa28 pc=0x7f2cbb8e80f0 sp=0x7f2ca91c2d10
==11983==LeakSanitizer has encountered a fatal error.
<end of output>
Test Failed.
"""
# A leak found is the leak check's answer, not its crash.
LEAKED = """{n}/3 Test: Leaked.{n}
Output:
[  PASSED  ] 1 test.
==11983==ERROR: LeakSanitizer: detected memory leaks
<end of output>
Test Failed.
"""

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
