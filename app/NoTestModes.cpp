/*
 * Supplies an AddTestModes that adds no start-up steps.
 */
#include "app/TestModes.h"

void AddTestModes(CBrisvaneDlg&) {}
