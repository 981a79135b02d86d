/*
 * Replays a scheme's steps on a copy of the source. The destination is the working image: each
 * step reads it and writes a fresh buffer, which then replaces it, so after step k it holds the
 * outcome of steps 0..k. Ordinary steps go through the step table, while a nested scheme runs in a
 * child of the same class that shares the caller's chain of entered files. Strength, skip flag and
 * picture size have to be set before Run, because Run reads them as it goes. The source is read
 * again at the end, when Blend mixes it back in.
 */
#include "algorithms/schemes/CAutomationScheme.h"

#include <algorithm>
#include <string>
#include <vector>

#include "algorithms/base/ParamBlock.h"
#include "algorithms/geometry/CImageSize.h"
#include "algorithms/steps/SchemeNesting.h"
#include "algorithms/steps/StepIds.h"
#include "algorithms/steps/StepTable.h"
#include "algorithms/schemes/BatchScheme.h"
#include "algorithms/schemes/SchemeFolders.h"
#include "core/pixels/PixelBuffer16.h"
#include "platform/system/WideString.h"

void CAutomationScheme::SetStrength(int32_t strength) { m_strength = std::clamp<int32_t>(strength, 0, 100); }

void CAutomationScheme::SetPictureSize(int32_t w, int32_t h)
{
    // Negative sizes become 0, which Run takes as "the source is the picture itself".
    m_pictureW = std::max(0, w);
    m_pictureH = std::max(0, h);
}

bool CAutomationScheme::LeadingResize(const BatchScheme& scheme, int32_t w, int32_t h, int32_t* outW, int32_t* outH)
{
    if (scheme.folderFlag || scheme.steps.empty() || scheme.steps.front().id != STEP_IMAGE_SIZE) return false;
    ImageSizeParams p;
    ReadParamBlock(p, scheme.steps.front().params);
    int32_t tw = 0, th = 0;
    if (p.method != RESIZE_BEST || !SchemeTargetSize(p, w, h, &tw, &th)) return false;
    // Exactly half still passes: 4000 to 2000 gives 4000 > 4000, which is false, while 2001 gives
    // 4002 and is refused. The 64-bit product keeps the doubling from overflowing.
    if (int64_t(tw) * 2 > w || int64_t(th) * 2 > h) return false;
    *outW = tw;
    *outH = th;
    return true;
}

int CAutomationScheme::Run()
{
    const BatchScheme* scheme = static_cast<const BatchScheme*>(Parameters());
    if (!m_source || !m_destination || !m_source->HasPixels()) return 0;
    // The copy comes first because the steps read the destination, not the source.
    if (!m_destination->CopyFrom(m_source)) return 0;
    if (!scheme || scheme->folderFlag) return 1;

    // One chain per top-level run; the top scheme's own file is on it, so
    // a scheme naming itself is refused.
    SchemeNesting ownChain;
    SchemeNesting* nesting = m_nesting;
    if (!nesting) {
        nesting = &ownChain;
        // The key is the resolved path, as in RunNestedStep, so a link to the top scheme's file
        // compares equal to the file itself.
        if (!scheme->path.empty()) ownChain.Enter(FromUtf8(SchemeFolders::Resolve(ToUtf8(scheme->path))));
    }

    std::vector<uint16_t> ids;
    ids.reserve(scheme->steps.size());
    for (const SchemeStep& s : scheme->steps) ids.push_back(s.id);
    const SchemeProgress progress(ids);

    int32_t current = 0;
    // A reduced source goes only with a scheme that starts by reducing it.
    const bool reduced = m_pictureW > 0 && m_pictureH > 0 &&
                         (m_pictureW != m_source->width || m_pictureH != m_source->height);
    int32_t leadW = 0, leadH = 0;
    // Passing this check also proves that there is a step 0 and that it is the resize, which the k
    // == 0 case below relies on. Skipping resizes is refused here because the reduced pixels would
    // then never be brought to the size meant for the whole picture.
    if (reduced && (m_skipResize || !LeadingResize(*scheme, m_pictureW, m_pictureH, &leadW, &leadH))) return 0;
    for (size_t k = 0; k < scheme->steps.size(); ++k) {
        PixelBuffer16 result;
        const int32_t end = progress.UpperEnd(k);
        // Only step 0 needs the picture's full size; after it the working image has its proper
        // size, and later resizes fit their rule to that.
        const int ok = (reduced && k == 0) ? RunReducedResize(scheme->steps[k], leadW, leadH, &result, current, end)
                                           : RunStep(scheme->steps[k], &result, current, end, nesting);
        SetProgress(end);
        current = end;
        if (!ok) return 0;
        // A step that succeeds but leaves no pixels in result keeps the working image as it was.
        if (result.HasPixels()) *m_destination = std::move(result);
        if (CheckCancel()) return 0;
    }
    Blend();
    return 1;
}

// The result is a separate buffer, so a failing step leaves the working image as the step before
// it left it.
int CAutomationScheme::RunStep(const SchemeStep& step, PixelBuffer16* result, int32_t low, int32_t high,
                               SchemeNesting* nesting)
{
    if (step.id == STEP_SCHEME) return RunNestedStep(step, result, low, high, nesting);
    if (step.id == STEP_IMAGE_SIZE && m_skipResize) return result->CopyFrom(m_destination) ? 1 : 0;
    StepInput input;
    input.block = step.params;
    input.source = m_destination;
    input.destination = result;
    input.parent = this;
    input.low = low;
    input.high = high;
    input.document = nullptr;  // a resize step then fits the size by its rule
    return StepTable::Run(step.id, input);
}

int CAutomationScheme::RunReducedResize(const SchemeStep& step, int32_t w, int32_t h, PixelBuffer16* result,
                                        int32_t low, int32_t high)
{
    // On the whole picture the best-quality resize reduces to half or less
    // by the area average; the same average of the reduced source, to the
    // size the rule gives the picture, covers the same spans of the scene.
    ImageSizeParams p;
    ReadParamBlock(p, step.params);
    p.width = w;
    p.height = h;
    CImageSize size;
    size.block = p;
    size.rangeLow = 0;
    size.rangeHigh = 100;
    size.SetParent(this, low, high);
    const int ok = size.ResizeAreaAverage(m_destination, result, w, h);
    return ok && !size.WasCancelled() ? 1 : 0;
}

// Enter precedes Load, so a repeated or too deep scheme is refused before its file is read. Once
// Enter has succeeded, all paths must reach Leave, or the file would stay on the chain and a later
// step naming it again would be refused.
int CAutomationScheme::RunNestedStep(const SchemeStep& step, PixelBuffer16* result, int32_t low, int32_t high,
                                     SchemeNesting* nesting)
{
    std::u16string path;
    if (!ParseSchemePath(step.params, &path)) return 0;
    std::string resolved;
    if (!SchemeFolders::IsSchemeFileInside(ToUtf8(path), &resolved)) return 0;
    const std::u16string key = FromUtf8(resolved);
    if (!nesting->Enter(key)) return 0;
    BatchScheme inner;
    int ok = inner.Load(resolved);
    if (ok) {
        CAutomationScheme child;
        child.m_nesting = nesting;
        // Full strength makes the child's Blend return at once; the outer run's strength is
        // applied once, over the whole outcome.
        child.SetStrength(100);
        child.SetParent(this, low, high);
        child.SetImages(m_destination, result, &inner);
        ok = child.Run() && !child.WasCancelled() ? 1 : 0;
    }
    nesting->Leave();
    return ok;
}

void CAutomationScheme::Blend()
{
    if (m_strength >= 100) return;
    // After a turn or resize that changes the size, pixels no longer pair up, so the result stays
    // at full strength.
    if (m_source->width != m_destination->width || m_source->height != m_destination->height) return;
    // The weights add up to 100, so the largest sum is 65535 * 100 = 6,553,500 and fits 32 bits.
    // At strength 25, source 1000 and result 2001 give (75000 + 50025) / 100 = 1250, rounded down.
    // The fourth value of each pixel keeps what the steps made of it.
    const uint32_t keep = static_cast<uint32_t>(100 - m_strength);
    const uint32_t take = static_cast<uint32_t>(m_strength);
    for (int32_t y = 0; y < m_destination->height; ++y) {
        const uint16_t* s = m_source->Row(y);
        uint16_t* d = m_destination->Row(y);
        for (int32_t x = 0; x < m_destination->width; ++x, s += 4, d += 4)
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint16_t>((s[c] * keep + d[c] * take) / 100);
    }
}
