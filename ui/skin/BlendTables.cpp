/*
 * Fills both weight tables on the first call and sets g_ready after the last entry.
 */
#include "ui/skin/BlendTables.h"

#include <atomic>

uint8_t BlendTableA[256][256];
uint8_t BlendTableB[256][256];
static std::atomic<bool> g_ready{false};

int InitBlendTables()
{
    if (g_ready) return 1;
    for (int k = 0; k < 256; ++k)
        for (int v = 0; v < 256; ++v) {
            // Adding 127 rounds to nearest: 128 * 1 gives 1, 127 * 1 gives 0.
            BlendTableA[k][v] = static_cast<uint8_t>((k * v + 127) / 255);
            BlendTableB[k][v] = static_cast<uint8_t>(((255 - k) * v + 127) / 255);
        }
    g_ready = true;
    return 1;
}

bool BlendTablesReady() { return g_ready; }
