// A text layer of 1,024 characters (16 lines of 64) drawn at size 24 with
// smoothing (drawn at 4x and reduced) and at size 72 plain: ours (fontconfig
// face, HarfBuzz shaping, FreeType glyphs, layout and the 16-bit layer
// image) against ImageMagick drawing the same lines with the same font file
// (`convert -font <file> -pointsize <n> label:<line> ... -append null:`, one
// label a line because one label of 1,024 characters passes the policy's
// width limit; ImageMagick does not shape, it places FreeType glyphs).
// The peer runs as a process: its start alone is timed as well, so the
// ratio can be taken with and without it.
// Also the text tool's first activation cost: listing every installed
// family (done when the font menu first opens) and making the default font.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/tools/text/TextLayout.h"
#include "platform/system/WideString.h"
#include "ui/text/TextLayerFont.h"

namespace {

std::u16string BenchText()
{
    const std::string words = "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
                              "incididunt ut labore et dolore magna aliqua ";
    std::string s;
    while (s.size() < 1024) s += words;
    s.resize(1024);
    for (size_t i = 63; i < s.size(); i += 64) s[i] = '\n';
    return FromUtf8(s);
}

std::string FontFile()
{
    std::string file;
    if (FILE* p = popen("fc-match -f '%{file}' sans-serif 2>/dev/null", "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) file += buf;
        pclose(p);
    }
    return file;
}

void BM_TextLayer_Ours(benchmark::State& state)
{
    const int size = int(state.range(0));
    const bool smooth = state.range(1) != 0;
    const std::u16string text = BenchText();
    const uint16_t colour[3] = {0, 0, 0};
    for (auto _ : state) {
        TextLayerFont font;  // a fresh font: no cluster is drawn before
        if (!font.Create({TextLayerFont::DefaultFamily(), size, false, false, smooth})) {
            state.SkipWithError("no font");
            return;
        }
        std::vector<TextGlyph> glyphs = ShapeTextGlyphs(font, text, false);
        const TextLayoutResult r = LayoutTextGlyphs(glyphs, size, 0, 0);
        PixelBuffer16 image;
        RenderTextImage(glyphs, r.width, r.height, colour, image);
        benchmark::DoNotOptimize(image.pixels);
    }
}
BENCHMARK(BM_TextLayer_Ours)->Args({24, 1})->Args({72, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLayer_ImageMagick(benchmark::State& state)
{
    const std::string file = FontFile();
    if (file.empty() || std::system("command -v convert >/dev/null 2>&1") != 0) {
        state.SkipWithError("no convert or font file");
        return;
    }
    const int size = int(state.range(0));
    const bool smooth = state.range(1) != 0;
    const std::string text = ToUtf8(BenchText());
    std::string cmd = "convert -font '" + file + "' -pointsize " + std::to_string(size) + (smooth ? "" : " +antialias");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        cmd += " label:'" + text.substr(start, end - start) + "'";
        start = end + 1;
    }
    cmd += " -append null: >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
}
BENCHMARK(BM_TextLayer_ImageMagick)->Args({24, 1})->Args({72, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextLayer_ImageMagickStartOnly(benchmark::State& state)
{
    for (auto _ : state)
        if (std::system("convert xc:white null: >/dev/null 2>&1") != 0) {
            state.SkipWithError("no convert");
            return;
        }
}
BENCHMARK(BM_TextLayer_ImageMagickStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextTool_FirstActivationWithEveryFamily(benchmark::State& state)
{
    size_t families = 0;
    for (auto _ : state) {
        families = TextLayerFont::Families().size();
        TextLayerFont font;
        benchmark::DoNotOptimize(font.Create({TextLayerFont::DefaultFamily(), 20, false, false, true}));
    }
    state.counters["families"] = double(families);
}
BENCHMARK(BM_TextTool_FirstActivationWithEveryFamily)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
