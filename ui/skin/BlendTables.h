#pragma once
// The two 256 x 256 blend tables: blending s over d with weight k is
// BlendTableA[k][s] + BlendTableB[k][d].
#include <cstdint>

extern uint8_t BlendTableA[256][256];  // (k v + 127) / 255
extern uint8_t BlendTableB[256][256];  // ((255 - k) v + 127) / 255
// Fills the tables (once); returns 1.
int InitBlendTables();
bool BlendTablesReady();
