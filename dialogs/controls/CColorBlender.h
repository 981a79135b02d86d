#pragma once
// The graduated filter's colour bar: the blender's three shares read as the
// transition's start, its width and the rest; the bar shows the first colour
// before the transition, a linear mix across it and the second colour after
// it, with the two dividers and a light-grey frame.
#include <array>
#include <cstdint>

#include "dialogs/controls/CRGBBlender.h"

class CColorBlender : public CRGBBlender {
public:
    CColorBlender()
    {
        red = 33;
        green = 33;
        blue = 34;
    }
    int Draw(uint32_t tick) override;

    std::array<uint16_t, 4> first{};   // B, G, R, A of linear light
    std::array<uint16_t, 4> second{};
};
