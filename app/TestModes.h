#pragma once
// Start-up steps that only the test build of the program has
// (build/tests/brisvane_with_test_modes, made from
// tests/programs/BrisvaneTestModes.cpp); the shipped program's
// (app/NoTestModes.cpp) adds none, so no switch of the environment can
// answer its questions or change what it does.
class CBrisvaneDlg;

void AddTestModes(CBrisvaneDlg& window);
