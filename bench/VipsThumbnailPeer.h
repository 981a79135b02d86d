#pragma once
// The libvips side of the thumbnail benchmarks: vips_thumbnail through the
// C API in this process, at a chosen thread count, with libvips' operation
// cache off (the same file asked twice would otherwise come from the cache).
#ifdef BV_HAVE_VIPS
#include <vips/vips.h>

#include <string>

inline bool StartVipsForThumbnails()
{
    static const bool started = [] {
        if (VIPS_INIT("bv_bench") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// Sets libvips' worker count for one benchmark case and puts it back after.
class VipsThreads {
public:
    explicit VipsThreads(int threads) : old_(vips_concurrency_get()) { vips_concurrency_set(threads); }
    ~VipsThreads() { vips_concurrency_set(old_); }
    VipsThreads(const VipsThreads&) = delete;
    VipsThreads& operator=(const VipsThreads&) = delete;

private:
    int old_;
};

// The thumbnail of a file fitted into size x size, written into memory;
// its width and height come back.  false on failure.
inline bool VipsThumbnailToMemory(const std::string& path, int size, int* width, int* height)
{
    VipsImage* t = nullptr;
    if (vips_thumbnail(path.c_str(), &t, size, nullptr) != 0) return false;
    size_t length = 0;
    void* pixels = vips_image_write_to_memory(t, &length);
    *width = t->Xsize;
    *height = t->Ysize;
    g_object_unref(t);
    g_free(pixels);
    return pixels != nullptr;
}

// The thumbnail of a file fitted into size x size, saved as a JPEG file at
// the given quality (4:2:0, optimised Huffman tables).  false on failure.
inline bool VipsThumbnailToFile(const std::string& path, const std::string& out, int size, int quality)
{
    VipsImage* t = nullptr;
    if (vips_thumbnail(path.c_str(), &t, size, nullptr) != 0) return false;
    const int r = vips_jpegsave(t, out.c_str(), "Q", quality, "optimize_coding", TRUE, nullptr);
    g_object_unref(t);
    return r == 0;
}
#endif
