"""The end of a test script that CTest runs: its unittest cases, and an exit status CTest reads."""

import sys
import unittest


def run_cases(rest):
    """Runs the cases that `rest` names (all when it names none, as unittest's arguments) and
    exits 1 when one failed, 77 when every case that ran was skipped (CTest then reports the test
    as skipped), else 0."""
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
