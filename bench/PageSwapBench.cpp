// Switching between two editor tabs whose documents hold four 24-megapixel
// layers each: the shown document is written to its swap file and freed,
// the other is read back from its own.  The peer writes and reads the same
// number of bytes with plain write() and read() in the same folder, reading
// into fresh memory as the swap-in does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBVDoc.h"
#include "core/document/DocArchive.h"
#include "core/document/ProjectFile.h"
#include "platform/files/ByteStream.h"
#include "platform/files/FileSystem.h"
#include "platform/files/TempFolder.h"

namespace {

constexpr int32_t kW = 6000, kH = 4000;  // 24 megapixels

PixelBuffer16 Noise(uint32_t seed)
{
    PixelBuffer16 img;
    img.Create(kW, kH);
    uint32_t s = seed;
    for (size_t i = 0; i < img.count * 4; ++i) {
        s = s * 1103515245u + 12345u;
        img.pixels[i] = static_cast<uint16_t>(s >> 16);
    }
    return img;
}

void BuildDocument(CBVDoc* doc, uint32_t seed)
{
    for (uint32_t i = 0; i < 4; ++i) doc->AddLayerFromImage(Noise(seed + i), u"layer");
}

size_t DocumentBytes(CBVDoc& doc)
{
    ByteWriter out;
    DocArchive archive(out, DocForm::Internal);
    doc.Serialize(archive, 1);
    return out.Size();
}

// Two tabs: each iteration hides the shown one and shows the other.
void BM_TabSwitchSwapOutAndIn4x24Mpx(benchmark::State& state)
{
    CBVDoc docs[2];
    BuildDocument(&docs[0], 1);
    BuildDocument(&docs[1], 11);
    const std::string files[2] = {tempfolder::CreateFile("pagemem"), tempfolder::CreateFile("pagemem")};
    // The second tab starts hidden.
    if (!WriteDocumentSwapFile(files[1], docs[1])) state.SkipWithError("swap file");
    docs[1].Clear();
    int shown = 0;
    for (auto _ : state) {
        const int other = 1 - shown;
        if (!WriteDocumentSwapFile(files[shown], docs[shown]) || !ReadDocumentSwapFile(files[other], &docs[other])) {
            state.SkipWithError("swap failed");
            break;
        }
        docs[shown].Clear();
        shown = other;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(2 * DocumentBytes(docs[shown])));
    for (const std::string& f : files) fsys::RemoveFile(f);
}
BENCHMARK(BM_TabSwitchSwapOutAndIn4x24Mpx)->Unit(benchmark::kMillisecond)->Iterations(4);

// The peer: the same bytes written to one file and read from the other.
void BM_PlainWriteAndRead4x24Mpx(benchmark::State& state)
{
    size_t bytes = 0;
    {
        CBVDoc doc;
        BuildDocument(&doc, 1);
        bytes = DocumentBytes(doc);
    }
    std::vector<uint8_t> out(bytes, 0x5A);
    const std::string files[2] = {tempfolder::CreateFile("plain"), tempfolder::CreateFile("plain")};
    fsys::WriteFileBytes(files[1], out);
    int shown = 0;
    for (auto _ : state) {
        const int other = 1 - shown;
        const int w = ::open(files[shown].c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        for (size_t done = 0; w >= 0 && done < bytes;) {
            const ssize_t n = ::write(w, out.data() + done, bytes - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        if (w >= 0) ::close(w);
        // Fresh memory, as the swap-in allocates the layers the swap-out freed.
        std::unique_ptr<uint8_t[]> in(new uint8_t[bytes]);
        const int r = ::open(files[other].c_str(), O_RDONLY | O_CLOEXEC);
        for (size_t done = 0; r >= 0 && done < bytes;) {
            const ssize_t n = ::read(r, in.get() + done, bytes - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        if (r >= 0) ::close(r);
        benchmark::DoNotOptimize(in.get());
        shown = other;
    }
    state.SetBytesProcessed(state.iterations() * int64_t(2 * bytes));
    for (const std::string& f : files) fsys::RemoveFile(f);
}
BENCHMARK(BM_PlainWriteAndRead4x24Mpx)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
