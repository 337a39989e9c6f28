#!/usr/bin/env python3
"""The fuzz script's outcomes: a run that fails is a clear error only when its output names the file
the case damaged."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_data_folder  # noqa: E402

NULL_REFERENCE = """Initialize engine version: 0.1.0
Unhandled Exception: System.NullReferenceException: Object reference not set to an instance of an object.
Game.GameHost:Start ()
(Filename: Runtime/Export/DebugBindings.gen.cpp Line: 64)
"""
LOAD_ERROR = """-> applicationDidFinishLaunching()
Unknown error occurred while loading 'mainData'.
   engine intialization failed
"""


class Outcomes(unittest.TestCase):
    def test_a_failure_that_names_the_damaged_file_is_a_clear_error(self):
        self.assertEqual(fuzz_data_folder.classify(1, False, LOAD_ERROR, "mainData"), "error")
        self.assertEqual(fuzz_data_folder.classify(
            1, False, "Cannot read /tmp/case0001/Data/gamedata.assets: cut short\n", "gamedata.assets"),
            "error")

    def test_a_managed_exception_that_names_no_file_is_not(self):
        self.assertEqual(fuzz_data_folder.classify(1, False, NULL_REFERENCE, "gamedata.assets"), "unclear")
        # Another file, or the damaged file's name inside a longer one, is not the damaged file.
        self.assertEqual(fuzz_data_folder.classify(1, False, LOAD_ERROR, "gamedata.assets"), "unclear")
        self.assertEqual(fuzz_data_folder.classify(
            1, False, "bad gamedata.assets.resource\n", "gamedata.assets"), "unclear")

    def test_the_other_outcomes_come_first(self):
        self.assertEqual(fuzz_data_folder.classify(0, False, NULL_REFERENCE, "mainData"), "clean")
        self.assertEqual(fuzz_data_folder.classify(-11, False, LOAD_ERROR, "mainData"), "signal")
        self.assertEqual(fuzz_data_folder.classify(1, True, LOAD_ERROR, "mainData"), "hang")
        self.assertEqual(fuzz_data_folder.classify(
            1, False, LOAD_ERROR + "x.cpp:1:2: runtime error: load of value 255\n", "mainData"), "sanitizer")


if __name__ == "__main__":
    unittest.main()
