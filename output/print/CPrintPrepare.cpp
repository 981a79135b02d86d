/*
 * Turns each print job into a raw 8-bit image file of the job's size, then draws those files onto
 * the printer's pages. Preparing goes job by job: the photo is loaded into a 16-bit cache, cut,
 * padded or rescaled to the shape of the target, resized and saved. Printing finds the files again
 * by photo path and size, so the jobs must have been run, and neither the job list nor its files
 * may be deleted until the last page is drawn.
 */
#include "output/print/CPrintPrepare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "algorithms/geometry/CImageSize.h"
#include "core/pixels/ColorTables.h"
#include "core/pixels/MaskBuffer8.h"
#include "core/pixels/PixelBuffer8.h"
#include "core/print/CPrintManage.h"
#include "output/print/BatchPageLayout.h"
#include "platform/system/WideString.h"

// Right and bottom are exclusive. The result is built in its own buffer and swapped in at the end,
// so dst may be src and stays untouched on failure.
bool CropImage16(const PixelBuffer16& src, PixelBuffer16& dst, int32_t left, int32_t top, int32_t right,
                 int32_t bottom)
{
    if (!src.HasPixels() || left < 0 || top < 0 || right > src.width || bottom > src.height || right <= left ||
        bottom <= top)
        return false;
    PixelBuffer16 out;
    if (!out.Create(right - left, bottom - top)) return false;
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(out.Row(y - top), src.Row(y) + size_t(left) * 4, size_t(out.width) * 4 * sizeof(uint16_t));
    dst.Swap(out);
    return true;
}

// The frame is given in source coordinates and may reach outside the source: left -10 and right
// 110 on a source 100 wide give 120 columns, with the photo starting at column 10.
bool PadImage16(const PixelBuffer16& src, PixelBuffer16& dst, int32_t left, int32_t top, int32_t right,
                int32_t bottom)
{
    if (!src.HasPixels() || right <= left || bottom <= top) return false;
    PixelBuffer16 out;
    if (!out.Create(right - left, bottom - top)) return false;
    // Fills all four channels with the maximum, so margins come out white and opaque.
    for (int32_t y = 0; y < out.height; ++y) std::fill(out.Row(y), out.Row(y) + size_t(out.width) * 4, uint16_t(65535));
    // Only the part of the frame that the source covers is copied.
    const int32_t x0 = std::max(left, 0), x1 = std::min(right, src.width);
    const int32_t y0 = std::max(top, 0), y1 = std::min(bottom, src.height);
    // A frame beside the source has x0 >= x1 and stays white; without that test the negative width
    // would become a huge unsigned copy length.
    for (int32_t y = y0; y < y1 && x0 < x1; ++y)
        std::memcpy(out.Row(y - top) + size_t(x0 - left) * 4, src.Row(y) + size_t(x0) * 4,
                    size_t(x1 - x0) * 4 * sizeof(uint16_t));
    dst.Swap(out);
    return true;
}

// Makes the long side of the target follow the long side of the photo: 1800 x 1200 becomes 1200 x
// 1800 for a photo of 3000 x 4000. A square on either side changes nothing.
void OrientTarget(int32_t iw, int32_t ih, int32_t* tw, int32_t* th)
{
    if ((*tw > *th && ih > iw) || (*th > *tw && iw > ih)) std::swap(*tw, *th);
}

CPrintPrepare::~CPrintPrepare() { DeleteFiles(); }

// The result of unlink is ignored, so jobs whose file was never written do no harm. With the list
// cleared, FindPreparedImage finds nothing until jobs are added and run again.
void CPrintPrepare::DeleteFiles()
{
    for (const PrintJobItem& j : jobs)
        if (!j.tempPath.empty()) ::unlink(ToUtf8(j.tempPath).c_str());
    jobs.clear();
}

// Returns 1 when every job has its file. On 0, failedJob holds the index of the job that failed,
// or -1 after a cancel; files already written stay until DeleteFiles.
int CPrintPrepare::Run()
{
    failedJob = -1;
    const size_t n = jobs.size();
    for (size_t i = 0; i < n; ++i) {
        // Each job gets an equal share of the progress: three jobs cover 0 to 33, 33 to 66 and 66
        // to 100. The range is popped before the result is looked at, so pushes and pops stay
        // paired on failure too.
        PushProgressRange(int32_t(i * 100 / n), int32_t((i + 1) * 100 / n));
        const int ok = PrepareJob(i);
        SetProgress(100);
        PopProgressRange();
        if (!ok) {
            // A cancel also makes PrepareJob return 0, so it is ruled out before the job is
            // blamed.
            if (CheckCancel()) return 0;
            failedJob = int(i);
            return 0;
        }
        if (CheckCancel()) return 0;
    }
    return 1;
}

// Fills the two profiles with the mean edge strength, 0 to 255, of each row and each column;
// SmartCrop reads them to find where the detail lies.
bool CPrintPrepare::ComputeEdgeProfiles(const PixelBuffer16& image)
{
    rowProfile.assign(size_t(std::max(image.height, 0)), 0);
    columnProfile.assign(size_t(std::max(image.width, 0)), 0);
    MaskBuffer8 grey;
    if (!image.HasPixels() || !image.ToGrayMask(&grey) || !grey.HasPixels()) return false;
    const int32_t w = image.width, h = image.height;
    std::vector<uint64_t> rows(size_t(h), 0), cols(size_t(w), 0);
    // Every pixel, the border too (its missing neighbours repeat the edge),
    // so detail in the outermost rows and columns counts.
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* up = grey.Row(std::max(y - 1, 0));
        const uint8_t* mid = grey.Row(y);
        const uint8_t* down = grey.Row(std::min(y + 1, h - 1));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t l = std::max(x - 1, 0), r = std::min(x + 1, w - 1);
            // Sums of three neighbours are compared across the pixel in both directions and the
            // larger difference counts, capped at 255: 200 on the right against 100 on the left
            // gives 300, stored as 255.
            const int gx = (up[r] + mid[r] + down[r]) - (up[l] + mid[l] + down[l]);
            const int gy = (down[l] + down[x] + down[r]) - (up[l] + up[x] + up[r]);
            const uint32_t e = uint32_t(std::min(255, std::max(std::abs(gx), std::abs(gy))));
            rows[size_t(y)] += e;
            cols[size_t(x)] += e;
        }
    }
    for (int32_t y = 0; y < h; ++y) rowProfile[size_t(y)] = uint32_t(rows[size_t(y)] / uint64_t(w));
    for (int32_t x = 0; x < w; ++x) columnProfile[size_t(x)] = uint32_t(cols[size_t(x)] / uint64_t(h));
    return true;
}

// Keeps the a x b window with the most edge strength, sliding along one axis only; the other side
// must be the full source size. The profiles must have been computed from src.
bool CPrintPrepare::SmartCrop(const PixelBuffer16& src, PixelBuffer16& dst, int32_t a, int32_t b)
{
    if (!src.HasPixels() || a <= 0 || b <= 0) return false;
    if (a == src.width && b == src.height) return dst.CopyFrom(src) != 0;
    const bool across = a < src.width;
    const std::vector<uint32_t>& profile = across ? columnProfile : rowProfile;
    const int32_t length = across ? src.width : src.height;
    const int32_t window = across ? a : b;
    if (size_t(length) != profile.size() || window > length) return false;
    // A running sum over every start 0 .. length - window, the last included.
    uint64_t sum = 0;
    for (int32_t i = 0; i < window; ++i) sum += profile[size_t(i)];
    uint64_t best = sum;
    int32_t start = 0;
    // With profile 1, 5, 2, 7 and a window of 2 the sums are 6, 7 and 9, so start becomes 2. Only
    // a strictly larger sum moves the window, so a picture without detail is cut from its top or
    // left.
    for (int32_t i = 1; i + window <= length; ++i) {
        sum += profile[size_t(i + window - 1)];
        sum -= profile[size_t(i - 1)];
        if (sum > best) {
            best = sum;
            start = i;
        }
    }
    return across ? CropImage16(src, dst, start, 0, start + a, src.height)
                  : CropImage16(src, dst, 0, start, src.width, start + b);
}

// Fitting works on the full-size photo, and only the last step scales to the job's pixels. Loading
// takes progress to 50, content-aware scaling to 75, the resize to 100.
int CPrintPrepare::PrepareJob(size_t i)
{
    if (i >= jobs.size()) return 0;
    const PrintJobItem job = jobs[i];
    const int32_t low = ProgressLow(), high = ProgressHigh();
    (void)low;
    (void)high;
    // One photo is cached, keyed by imageId, so jobs of the same photo that follow each other
    // decode it once. The id is set only after the load succeeds, so a failed load is never taken
    // for a cached photo.
    if (job.imageId != cachedId_ || !cached_.HasPixels()) {
        cachedId_ = -1;
        cached_.Free();
        PixelBuffer8 photo;
        if (!photo.LoadFile(job.photoPath) || !photo.HasPixels()) return 0;
        if (!cached_.Create(photo.width, photo.height)) return 0;
        ConvertImage8To16FromSrgb(photo, cached_);
        // Seam tables and profiles describe the previous photo. A new photo of the same width
        // would pass the size test below with the old profile if they were kept.
        scaler_.FreeSeamTables();
        rowProfile.clear();
        columnProfile.clear();
        cachedId_ = job.imageId;
    }
    if (job.fitMode == kFitSmart && columnProfile.size() != size_t(cached_.width)) {
        if (!ComputeEdgeProfiles(cached_)) return 0;
    }
    SetProgress(50);
    if (CheckCancel()) return 0;

    const int64_t iw = cached_.width, ih = cached_.height;
    int32_t tw = job.width, th = job.height;
    if (tw <= 0 || th <= 0) return 0;
    OrientTarget(int32_t(iw), int32_t(ih), &tw, &th);
    // Compares iw / ih with tw / th by cross-multiplying, in 64 bits against overflow. A 6000 x
    // 4000 photo for 1500 x 1200 gives 7,200,000 > 6,000,000, so it is wider than the target.
    const bool wider = int64_t(th) * iw > int64_t(tw) * ih;
    PixelBuffer16 fitted;
    bool ok = false;
    switch (job.fitMode) {
    case kFitCrop:
        if (wider) {
            // In that example cw is 1500 * 4000 / 1200 = 5000 and left is 500, cutting 500 columns
            // from each side.
            const int32_t cw = int32_t(int64_t(tw) * ih / th), left = int32_t((iw - cw) / 2);
            ok = CropImage16(cached_, fitted, left, 0, left + cw, int32_t(ih));
        } else {
            const int32_t ch = int32_t(int64_t(th) * iw / tw), top = int32_t((ih - ch) / 2);
            ok = CropImage16(cached_, fitted, 0, top, int32_t(iw), top + ch);
        }
        break;
    case kFitLeave:
        if (wider) {
            // The same photo gets nh = 4800 and pad = 400: the frame runs from row -400 to 4400,
            // leaving equal white bands above and below.
            const int32_t nh = int32_t(int64_t(th) * iw / tw), pad = int32_t((nh - ih) / 2);
            ok = PadImage16(cached_, fitted, 0, -pad, int32_t(iw), nh - pad);
        } else {
            const int32_t nw = int32_t(int64_t(tw) * ih / th), pad = int32_t((nw - iw) / 2);
            ok = PadImage16(cached_, fitted, -pad, 0, nw - pad, int32_t(ih));
        }
        break;
    case kFitSmart:
        ok = wider ? SmartCrop(cached_, fitted, int32_t(int64_t(tw) * ih / th), int32_t(ih))
                   : SmartCrop(cached_, fitted, int32_t(iw), int32_t(int64_t(th) * iw / tw));
        break;
    case kFitContentAware: {
        // The target size is what a crop would keep, but the whole photo is rescaled into it. The
        // pointers are set anew for each job because fitted lives only in this call.
        scaler_.params = ContentScaleParams{};
        scaler_.params.width = wider ? int32_t(int64_t(tw) * ih / th) : int32_t(iw);
        scaler_.params.height = wider ? int32_t(ih) : int32_t(int64_t(th) * iw / tw);
        scaler_.SetParent(this, 50, 75);
        scaler_.SetImages(&cached_, &fitted, &scaler_.params);
        scaler_.SetParameters(&scaler_.params);
        // Its result is checked: the size asked for, or the job fails.
        ok = scaler_.Run() && fitted.width == scaler_.params.width && fitted.height == scaler_.params.height;
        break;
    }
    default: return 0;
    }
    if (!ok || CheckCancel()) return 0;

    // The fitted size is rounded to whole pixels, so its shape may be slightly off; this resize
    // absorbs that and must give exactly tw x th.
    CImageSize sizer;
    sizer.block.clearEdges = 1;
    sizer.block.detail = 90;
    sizer.block.sharpen = 100;
    sizer.SetParent(this, 75, 100);
    PixelBuffer16 resized;
    if (!sizer.ResizeBest(&fitted, &resized, tw, th) || resized.width != tw || resized.height != th) return 0;
    PixelBuffer8 out;
    if (!out.Create(tw, th)) return 0;
    ConvertImage16To8(resized, out);
    return out.SaveRawFile(job.tempPath) ? 1 : 0;
}

// Either orientation matches because PrepareJob may have swapped the sides. The first match is
// returned, so one job can serve many copies; an empty path means none.
std::u16string CPrintPrepare::FindPreparedImage(const std::u16string& photoPath, int32_t width, int32_t height) const
{
    for (const PrintJobItem& j : jobs) {
        if (j.photoPath != photoPath) continue;
        if ((j.width == width && j.height == height) || (j.width == height && j.height == width)) return j.tempPath;
    }
    return {};
}

// Quarter turn counter-clockwise: the rightmost source column becomes the top row, so 3 x 2 pixels
// become 2 x 3. Source and target may be the same buffer.
bool TurnImageLeft(const PixelBuffer8& src, PixelBuffer8& dst)
{
    if (!src.HasPixels()) return false;
    PixelBuffer8 out;
    if (!out.Create(src.height, src.width)) return false;
    for (int32_t y = 0; y < out.height; ++y) {
        uint32_t* d = reinterpret_cast<uint32_t*>(out.Row(y));
        const int32_t sx = src.width - 1 - y;
        for (int32_t x = 0; x < out.width; ++x) std::memcpy(d + x, src.Row(x) + size_t(sx) * 4, 4);
    }
    dst.Swap(out);
    return true;
}

// True only when every page and the document ended well. Once the document has started, a failed
// page or copy aborts all of it, so no page is finished with a copy missing.
bool PrintBatchPages(CPrintManage& printer, const std::vector<PlacedCopy>& placed, int pages,
                     const CPrintPrepare& prepared, const std::vector<std::u16string>& photoPaths,
                     std::u16string_view documentName, const std::function<void(int)>& onPage)
{
    printsys::PrintDevice* device = printer.Device();
    if (!device || pages <= 0) return false;
    const int32_t unitsW = printer.DeviceMode().paperWidth, unitsH = printer.DeviceMode().paperLength;
    double inchesW = 0, inchesH = 0;
    printer.GetPaperSizeInches(&inchesW, &inchesH);
    const int32_t px = int32_t(device->DotsPerInchX() * inchesW), py = int32_t(device->DotsPerInchY() * inchesH);
    printer.SetDocumentName(documentName);
    if (!printer.StartDocument()) return false;
    for (int page = 0; page < pages; ++page) {
        if (onPage) onPage(page);
        if (device->StartPage() != 1) {
            device->AbortDoc();
            return false;
        }
        for (const PlacedCopy& c : placed) {
            if (c.page != page) continue;
            bool ok = c.photo >= 0 && size_t(c.photo) < photoPaths.size();
            // The size is cut to whole pixels, 4 x 6 inches giving 1200 x 1800, and must equal the
            // job's size exactly in one orientation, or no file is found.
            const std::u16string file =
                ok ? prepared.FindPreparedImage(photoPaths[size_t(c.photo)], int32_t(c.width * 300), int32_t(c.height * 300))
                   : std::u16string();
            PixelBuffer8 image;
            ok = !file.empty() && image.LoadRawFile(file);
            const Rect box = CopyBoxInCell(InchesToUnits(c.width), InchesToUnits(c.height), c.cell);
            ok = ok && !box.IsEmpty();
            // The image follows the photo's orientation while the box follows the layout, so it is
            // turned when they disagree; otherwise it would be stretched. Squares need no turn.
            if (ok && image.width != image.height && box.Width() != box.Height() &&
                (image.width > image.height) != (box.Width() > box.Height()))
                ok = TurnImageLeft(image, image);
            const Rect d = UnitsToDevice(box, unitsW, unitsH, px, py);
            ok = ok && printer.DrawImage(image, d.left, d.top, d.right, d.bottom) > 0;
            if (!ok) {
                device->AbortDoc();
                return false;
            }
        }
        if (device->EndPage() != 1) {
            device->AbortDoc();
            return false;
        }
    }
    if (device->EndDoc() != 1) return false;
    // Reached only on success; the failure returns above leave the device with the printer.
    printer.DeleteDevice();
    return true;
}
