// The dynamic font texture: glyphs rendered on demand are packed into square areas of the font's
// 8-bit alpha texture with a corner-candidate packer; when no area has room the texture is cleared,
// grown when the characters in use need it, and refilled with the request and this frame's glyphs.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/ObjectDefines.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/RichText.h"
#include "Runtime/Text/TextMeshGenerator.h"
#include "Runtime/Textures/Texture2D.h"

namespace TextRenderingPrivate
{
namespace
{
// Chooses where rendered glyphs go: true writes them into the texture's CPU image, which is
// uploaded once at the end of a request; false sends each glyph straight to the device texture.
bool gWritesThroughImage = false;
// Depth of RefreshTextUsers calls made from CacheFontForText. If a refresh leads back into a
// request that rebuilds again, only the outermost one invokes the callback.
int32_t gRebuildNesting = 0;
FontTextureRebuiltCallback gRebuiltCallback = nullptr;

// The smallest power of two at least n, on 32 bits; 0 for 0.
uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n == 0)
        return 0;
    // Stepping down first keeps an exact power where it is: 64 becomes 63, fills to 63 and returns
    // 64, while 65 becomes 64, fills to 127 and returns 128. Above 2^31 the final addition wraps
    // to 0.
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

int32_t UploadColorSpace(const Texture2D& texture)
{
    // The texture's own flag counts only while the active colour space is 1; otherwise the upload
    // is given 0.
    return GetActiveColorSpace() == 1 ? texture.GetColorSpaceFlag() : 0;
}

// A stand-in on the stack for the small clears.
constexpr size_t kStackClearBytes = 1984;

// A glyph's tight 8-bit coverage rows into the image at (x, y), clipped to it. An 8-bit alpha image
// takes the rows as they are; another format converts them through the blitter.
void WriteCoverage(ImageView& image, int64_t x, int64_t y, int32_t width, int32_t rows, const uint8_t* bytes)
{
    if (image.GetFormat() != kTexFormatAlpha8)
    {
        // BlitAt takes 32-bit positions, so a position outside that range is dropped rather than
        // wrapped into the image.
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            image.BlitAt((int32_t)x, (int32_t)y,
                         ImageView(width, rows, width, kTexFormatAlpha8, const_cast<uint8_t*>(bytes)));
        return;
    }
    if (image.IsEmpty())
        return;
    // The clip is done in 64 bits so that x + width cannot overflow before it is compared with the
    // image size.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + width, image.GetWidth());
    const int64_t bottom = std::min<int64_t>(y + rows, image.GetHeight());
    if (right <= left || bottom <= top)
        return;
    const int64_t rowBytes = image.GetRowBytes();
    uint8_t* to = image.GetRowPtr((int32_t)top) + left;
    // Skips the source rows and columns that were clipped away. With x = -2, left is 0 and each
    // row is read from its third byte. The source stride is exactly width, unlike the image's,
    // which is its row bytes.
    const uint8_t* from = bytes + (top - y) * width + (left - x);
    for (int64_t row = top; row < bottom; ++row, to += rowBytes, from += width)
        std::memcpy(to, from, (size_t)(right - left));
}
} // namespace

int32_t GetCurrentFontFrame()
{
    // Without a time manager the frame is 0, so records stamped during that time all count as used
    // in the current frame.
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

void SetFontTextureRebuiltCallback(FontTextureRebuiltCallback callback)
{
    // There is one slot: a new callback replaces the earlier one, and null turns the notification
    // off.
    gRebuiltCallback = callback;
}

void SetFontTextureWritesThroughImage(bool throughImage)
{
    // Only the switch changes here. The texture's readable state follows at the next
    // ResetCachedTexture, which also clears the glyphs drawn under the earlier mode.
    gWritesThroughImage = throughImage;
}

bool GetFontTextureWritesThroughImage()
{
    return gWritesThroughImage;
}

int32_t GetFontTextureSizeLimit()
{
    // The cap holds even where the device allows more: a device limit of 16384 gives 4096, one of
    // 2048 gives 2048.
    return std::min(GetGraphicsCaps().maxTextureSize, 4096);
}

Texture2D* Font::GetDynamicTexture() const
{
    // Null when the reference does not lead to a Texture2D, so callers must test the result.
    return dynamic_pptr_cast<Texture2D>(m_Texture.Get());
}

// Starts an empty area whose one candidate is its top left corner. The area index is left to the
// caller: a full reset sets it to 0, the glyph search moves it on by one.
void Font::ResetPacker()
{
    m_Candidates.clear();
    m_UsedRects.clear();
    m_Occupancy.Reset(m_AreaSide);
    m_Candidates.push_back(Candidate{0, 0});
    m_ScanPosition = 0;
}

// Files a corner in CandidateLess order by binary search and returns its index, or -1 when an
// equal one is already there. The glyph search depends on both the order and the index to keep its
// scan position right.
ptrdiff_t Font::InsertCandidate(const Candidate& candidate)
{
    size_t low = 0, high = m_Candidates.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (CandidateLess(m_Candidates[middle], candidate))
            low = middle + 1;
        else
            high = middle;
    }
    // low is the first entry not less than the candidate; if the candidate is not less than it
    // either, the two are equal and nothing is inserted.
    if (low < m_Candidates.size() && !CandidateLess(candidate, m_Candidates[low]))
        return -1;
    // The push only makes room and may move the storage, so the data pointer is taken after it.
    // The tail then shifts up by one and the candidate is written into the gap.
    m_Candidates.push_back(candidate);
    Candidate* data = m_Candidates.data();
    std::memmove(data + low + 1, data + low, (m_Candidates.size() - 1 - low) * sizeof(Candidate));
    data[low] = candidate;
    return (ptrdiff_t)low;
}

const GlyphOccupancy& Font::SyncedOccupancy() const
{
    // The area side changes after resets and while the packer is empty.
    if (m_Occupancy.IsStale() || m_Occupancy.GetSide() != m_AreaSide ||
        m_Occupancy.GetCount() != m_UsedRects.size())
    {
        // m_UsedRects is the authority and the grid is derived from it, so the grid can be thrown
        // away and refilled at any time without losing a placement.
        m_Occupancy.Reset(m_AreaSide);
        for (const GlyphCellRect& used : m_UsedRects)
            m_Occupancy.Add(used);
    }
    return m_Occupancy;
}

inline bool Font::IsCellFree(const GlyphCellRect& cell, const GlyphOccupancy& occupancy) const
{
    // Sums are widened so that a large cell cannot overflow past the test. A cell may end exactly
    // on the area's edge.
    if (cell.x < 0 || cell.y < 0 || (int64_t)cell.x + cell.width > (int64_t)m_AreaSide ||
        (int64_t)cell.y + cell.height > (int64_t)m_AreaSide)
        return false;
    if (occupancy.InGrid(cell))
        return !occupancy.Overlaps(cell);
    // A cell of no area: the rectangles one by one.
    for (const GlyphCellRect& used : m_UsedRects)
    {
        if (GlyphCellsOverlap(used, cell))
            return false;
    }
    return true;
}

bool Font::IsRectFree(const GlyphCellRect& cell) const
{
    return IsCellFree(cell, SyncedOccupancy());
}

GlyphCellRect Font::SlideCell(GlyphCellRect cell) const
{
    const GlyphOccupancy& occupancy = SyncedOccupancy();
    // A free cell in the grid meets only cells wholly to its left (or above) in its rows (or columns),
    // so the covered pixels give those edges.
    return SlideCellIn(cell, occupancy, occupancy.InGrid(cell) && !occupancy.Overlaps(cell));
}

GlyphCellRect Font::SlideCellIn(GlyphCellRect cell, const GlyphOccupancy& occupancy, bool gridded) const
{
    // The cell moves left while the cell one column further is free, but never to column 0, then up
    // the same way. Computed in one pass per direction: the first cell in the way is the one with
    // the furthest edge that an integer step would overlap.
    if (cell.x > 1)
    {
        // Column 1 is where the slide ends when nothing is in the way. A cell at x = 40 that
        // shares rows with a used cell covering columns 5 to 24 stops at 25 instead.
        int64_t stop = 1;
        if (gridded)
            stop = occupancy.RightmostEdgeLeftOf(cell, 1);
        else
            for (const GlyphCellRect& used : m_UsedRects)
            {
                const int64_t right = (int64_t)used.x + used.width;
                // Only cells sharing rows and lying wholly to the left can stop the slide. The
                // width test leaves out pairs that no integer position makes overlap, such as
                // widths 0 and 1.
                if ((int64_t)used.y + used.height > cell.y && used.y < (int64_t)cell.y + cell.height &&
                    right <= cell.x && (int64_t)used.width + cell.width >= 2)
                    stop = std::max(stop, right);
            }
        cell.x = (int32_t)stop;
    }
    // The upward slide runs after the leftward one and tests columns at the new x, so swapping the
    // two steps would change where cells land.
    if (cell.y > 1)
    {
        int64_t stop = 1;
        if (gridded)
            stop = occupancy.LowestEdgeAbove(cell, 1);
        else
            for (const GlyphCellRect& used : m_UsedRects)
            {
                const int64_t bottom = (int64_t)used.y + used.height;
                if ((int64_t)used.x + used.width > cell.x && used.x < (int64_t)cell.x + cell.width &&
                    bottom <= cell.y && (int64_t)used.height + cell.height >= 2)
                    stop = std::max(stop, bottom);
            }
        cell.y = (int32_t)stop;
    }
    return cell;
}

// Empties the font's glyph records, texture and packer, applying the size that GrowTexture may
// have set. False means that the texture cannot take glyphs: it is missing, could not be
// initialised, or would pass the size limit. A font that is not dynamic has nothing to reset and
// reports success.
bool Font::ResetCachedTexture()
{
    if (!IsDynamic())
        return true;
    // The records go first so that the lookup tables are rebuilt from an empty list; a record kept
    // here would point at pixels that are about to be cleared.
    m_CharacterRects.clear();
    RebuildCharacterTables();
    const int32_t limit = GetFontTextureSizeLimit();
    if (m_TexWidth > (uint32_t)limit || m_TexHeight > (uint32_t)limit)
    {
        ErrorString(
            FormatString("Failed to update dynamic font (%s) texture; all the needed characters do not fit "
                         "onto a single texture (max size %i). Try using less text or a smaller font size.",
                         GetName(), limit)
                .c_str());
        // The size is brought back to the limit so that a later request with fewer characters can
        // start from a size that is allowed.
        m_TexWidth = m_TexHeight = (uint32_t)limit;
        return false;
    }
    Texture2D* texture = GetDynamicTexture();
    if (texture == nullptr)
        return false;
    if (gWritesThroughImage)
        texture->SetIsReadable(true);
    else
        texture->MarkNoLongerReadable();
    const bool metal = IsGfxDevicePresent() && GetGfxDevice().GetRenderer() == kGfxRendererMetal;
    // The texture is initialised again when its size differs, when it is not uploaded, or when
    // image writing finds no shared data. On Metal this happens at every reset, even if the size
    // is unchanged.
    if (texture->GetDataWidth() != (int32_t)m_TexWidth || texture->GetDataHeight() != (int32_t)m_TexHeight ||
        !texture->IsUploaded() || metal || (texture->GetSharedData() == nullptr && gWritesThroughImage))
    {
        if (!texture->InitTexture((int32_t)m_TexWidth, (int32_t)m_TexHeight, kTexFormatAlpha8, 0, 1, -1, 0))
            return false;
        texture->UploadTexture(true);
    }

    const size_t bytes = (size_t)m_TexWidth * m_TexHeight;
    ImageView image;
    if (gWritesThroughImage)
    {
        if (texture->GetWritableImage(image, 0, 0))
        {
            // Cleared row by row because a row may take more bytes than its pixels; one byte per
            // pixel is right for Alpha8.
            for (int32_t row = 0; row < image.GetHeight(); ++row)
                std::memset(image.GetRowPtr(row), 0, (size_t)image.GetWidth());
        }
        texture->UploadTexture(false);
    }
    else if (IsGfxDevicePresent() && texture->IsUploaded())
    {
        uint8_t stackBytes[kStackClearBytes];
        dynamic_array<uint8_t> heapBytes(kMemTempAlloc);
        uint8_t* zeros = stackBytes;
        // A 32 x 32 texture needs 1024 zero bytes and uses the stack; 64 x 64 needs 4096 and takes
        // temporary heap memory.
        if (bytes > kStackClearBytes)
        {
            heapBytes.resize_initialized(bytes, 0);
            zeros = heapBytes.data();
        }
        else
            std::memset(stackBytes, 0, bytes);
        GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), zeros, (int64_t)bytes, 0, 0, 0,
                                              (int32_t)m_TexWidth, (int32_t)m_TexHeight, kTexFormatAlpha8,
                                              UploadColorSpace(*texture));
    }

    ResetPacker();
    m_AreaIndex = 0;
    // Aims at an area about eight times the font size: size 20 gives 160, rounded up to 256. A
    // negative size counts as 0.
    const uint32_t fromSize = NextPowerOfTwo((uint32_t)std::max(0, 8 * std::min(m_FontSize, kMaxFontSize)));
    // The side keeps its earlier value if larger and honours the minimum that an oversized glyph
    // left in m_MinAreaSide; the next line holds it to the texture's width. The packer was reset
    // under the old side, and SyncedOccupancy corrects the grid on next use.
    const uint32_t wanted = std::max(std::max(m_AreaSide, fromSize), m_MinAreaSide);
    m_AreaSide = std::min(m_TexWidth, wanted);
    return true;
}

// Doubles the shorter side, or the height when both are equal: 256 x 256 becomes 256 x 512, then
// 512 x 512. It changes only the numbers; ResetCachedTexture must follow to check the limit and
// resize the texture.
void Font::GrowTexture(int32_t largestSize)
{
    if (m_TexWidth < m_TexHeight)
        m_TexWidth *= 2;
    else
        m_TexHeight *= 2;
    // A largest size of 50 asks for 200, rounded up to 256. Glyphs at the font's own size arrive
    // as 0 and ask for nothing, leaving the area side as it was.
    const uint32_t wanted = NextPowerOfTwo((uint32_t)std::max(0, 4 * std::min(largestSize, kMaxFontSize)));
    m_AreaSide = std::min(m_TexWidth, std::max(m_AreaSide, wanted));
}

void Font::AddCharacterInfo(const Rectf& uv, const Rectf& vert, uint32_t code, bool flipped, int32_t size,
                            int32_t style, float advance)
{
    CharacterInfo record;
    // Records are indexed from the font's start offset; CollectCharactersUsedThisFrame adds the
    // offset back to recover the code.
    record.index = (int32_t)code - m_AsciiStartOffset;
    record.uv = uv;
    record.vert = vert;
    record.width = advance;
    // The font's own size is stored as 0, the same form that CacheFontForText uses in its lookup,
    // so one glyph is not kept under two sizes.
    record.size = size == m_FontSize ? 0 : size;
    record.style = style;
    record.lastUsedFrame = GetCurrentFontFrame();
    record.flipped = flipped;
    m_CharacterRects.push_back(record);
    StoreCharacterInfo(record);
    // Notes a glyph without advance only for the own size and plain style. The unsigned comparison
    // also turns away negative indices, which codes below the start offset produce.
    if (advance == 0.0f && record.size == 0 && record.style == 0 && (uint32_t)record.index <= 255)
        m_EmptyGlyphs.set((size_t)record.index);
}

Font::GlyphWriteTarget Font::GetGlyphWriteTarget() const
{
    GlyphWriteTarget target;
    target.texture = GetDynamicTexture();
    if (target.texture != nullptr && gWritesThroughImage)
        target.hasImage = target.texture->GetWritableImage(target.image, 0, 0);
    return target;
}

// For a single glyph: fetches the write target itself. The loop in CacheFontForText passes one
// target for a whole pass instead.
bool Font::AddCharacterToTexture(uint32_t code, int32_t size, int32_t scale, int32_t style)
{
    GlyphWriteTarget target = GetGlyphWriteTarget();
    return AddCharacterToTexture(code, size, scale, style, target);
}

// Renders one glyph, finds it a free cell, writes its pixels and files its record. False means
// that the cell exceeds the size limit or that no remaining area has room; no record is added
// then, and the caller must reset or grow the texture before trying again.
bool Font::AddCharacterToTexture(uint32_t code, int32_t size, int32_t scale, int32_t style,
                                 GlyphWriteTarget& target)
{
    (void)scale;
    int32_t width = 0, rows = 0, pitch = 0;
    Rectf vert;
    float advance = 0.0f;
    const uint8_t* bytes =
        RenderGlyph(width, rows, pitch, vert, advance, code, size, style | (int32_t)m_DefaultStyle);

    // Wide glyphs are stored turned so that cells stay taller than wide.
    dynamic_array<uint8_t>& bitmap = m_GlyphScratch;
    bool flipped = false;
    if (bytes != nullptr)
    {
        if (width > rows)
        {
            bitmap.resize_uninitialized((size_t)width * rows);
            for (int32_t j = 0; j < rows; ++j)
                for (int32_t i = 0; i < width; ++i)
                    bitmap[(size_t)(width - 1 - i) * rows + (size_t)(rows - 1 - j)] =
                        bytes[(size_t)j * pitch + i];
            std::swap(width, rows);
            flipped = true;
            bytes = bitmap.data();
        }
        else if (pitch > width)
        {
            // The writers below take rows of exactly width bytes, so padding between the
            // renderer's rows has to be squeezed out. Turned glyphs are already tight.
            bitmap.resize_uninitialized((size_t)width * rows);
            for (int32_t j = 0; j < rows; ++j)
                std::memcpy(&bitmap[(size_t)j * width], bytes + (size_t)j * pitch, (size_t)width);
            bytes = bitmap.data();
        }
    }
    const int32_t padding = m_CharacterPadding;
    // The quad grows by the padding on every side. Its height is negative, running down from y,
    // which is why the height shrinks by twice the padding while the width grows by it.
    vert.x -= (float)padding;
    vert.y += (float)padding;
    vert.width += (float)(2 * padding);
    vert.height -= (float)(2 * padding);

    // Padding counts on both sides and spacing once, after the glyph: a width of 10 with spacing 1
    // and padding 1 needs 13.
    const int64_t cellWidth = (int64_t)width + m_CharacterSpacing + 2 * (int64_t)padding;
    const int64_t cellHeight = (int64_t)rows + m_CharacterSpacing + 2 * (int64_t)padding;
    const int64_t limit = GetFontTextureSizeLimit();
    if (cellWidth > limit || cellHeight > limit)
        return false;
    GlyphCellRect cell{0, 0, (int32_t)cellWidth, (int32_t)cellHeight};
    // An area smaller than the cell could never take it: an empty packer adopts a larger side at
    // once, a filled one on the next reset.
    const uint32_t cellSide = NextPowerOfTwo((uint32_t)std::max<int64_t>(0, std::max(cellWidth, cellHeight)));
    if (cellSide > m_AreaSide)
    {
        // Kept for the next ResetCachedTexture, since areas already in use cannot change size
        // without moving the glyphs in them. A cell of 70 x 130 asks for a side of 256.
        m_MinAreaSide = std::max(m_MinAreaSide, std::min(cellSide, m_TexWidth));
        if (m_AreaIndex == 0 && m_UsedRects.empty())
            m_AreaSide = std::min(m_TexWidth, cellSide);
    }

    // The grid stays in step across the search: an area change resets it with the packer.
    const GlyphOccupancy& occupancy = SyncedOccupancy();
    // The search resumes where the last placement ended. If that was not the start of the list,
    // the list is searched once more from 0 before the area is given up.
    bool fromFirst = m_ScanPosition == 0;
    size_t scan = m_ScanPosition;
    for (;;)
    {
        for (; scan < m_Candidates.size(); ++scan)
        {
            cell.x = m_Candidates[scan].x;
            cell.y = m_Candidates[scan].y;
            if (IsCellFree(cell, occupancy))
                break;
        }
        if (scan < m_Candidates.size())
            break;
        if (!fromFirst)
        {
            scan = 0;
            fromFirst = true;
            continue;
        }
        // A 512 x 1024 texture with a side of 256 holds 2 x 4 = 8 areas.
        const uint32_t areas = (m_TexWidth / m_AreaSide) * (m_TexHeight / m_AreaSide);
        if (m_AreaIndex + 1 >= areas)
            return false;
        ++m_AreaIndex;
        // The area left behind keeps its pixels and records, but its free space is forgotten until
        // the next full reset.
        ResetPacker();
        scan = 0;
    }

    // The winner was free: in the grid it overlaps no covered pixel.
    cell = SlideCellIn(cell, occupancy, occupancy.InGrid(cell));
    m_UsedRects.push_back(cell);
    // Adds the cell to the grid only if the grid matched before this placement; otherwise
    // SyncedOccupancy refills it from the used rectangles next time.
    if (!m_Occupancy.IsStale() && m_Occupancy.GetSide() == m_AreaSide &&
        m_Occupancy.GetCount() + 1 == m_UsedRects.size())
        m_Occupancy.Add(cell);
    // The winner's successor takes its index; a candidate filed before it moves it on by one.
    std::memmove(m_Candidates.data() + scan, m_Candidates.data() + scan + 1,
                 (m_Candidates.size() - scan - 1) * sizeof(Candidate));
    m_Candidates.pop_back();
    m_ScanPosition = scan;
    // A placed cell offers its top right and bottom left corners: one of 13 x 20 at (0, 0) files
    // (13, 0) and (0, 20).
    const Candidate corners[2] = {{cell.x + cell.width, cell.y}, {cell.x, cell.y + cell.height}};
    for (const Candidate& corner : corners)
    {
        const ptrdiff_t index = InsertCandidate(corner);
        if (index >= 0 && (size_t)index <= m_ScanPosition)
            ++m_ScanPosition;
    }

    // Areas are numbered row by row. With width 512 and side 256, area 3 starts at 768, giving
    // column 768 % 512 = 256 and row 256 * (768 / 512) = 256.
    const uint32_t areaStart = m_AreaIndex * m_AreaSide;
    const uint32_t u = (uint32_t)cell.x + areaStart % m_TexWidth;
    const uint32_t v = (uint32_t)cell.y + m_AreaSide * (areaStart / m_TexWidth);
    // A glyph without pixels still takes its cell and gets a record, so it is not rendered again
    // at the next request.
    if (bytes != nullptr)
    {
        Texture2D* texture = target.texture;
        if (texture != nullptr && gWritesThroughImage)
        {
            if (target.hasImage)
                WriteCoverage(target.image, (int64_t)u + padding, (int64_t)v + padding, width, rows, bytes);
        }
        else if (texture != nullptr && IsGfxDevicePresent() && texture->IsUploaded())
        {
            GetGfxDevice().UploadTextureSubData2D(texture->GetTextureID(), bytes, (int64_t)width * rows, 0,
                                                  (int32_t)u + padding, (int32_t)v + padding, width, rows,
                                                  kTexFormatAlpha8, UploadColorSpace(*texture));
        }
    }
    const float texWidth = (float)m_TexWidth, texHeight = (float)m_TexHeight;
    // The rectangle starts at the bottom edge and has a negative height. It includes the padding
    // but not the spacing: v = 0, 18 rows and padding 1 in a height of 256 give y = 20/256 and
    // height -20/256.
    const Rectf uv((float)u / texWidth, (float)(v + rows + 2 * padding) / texHeight,
                   (float)(width + 2 * padding) / texWidth, -(float)(rows + 2 * padding) / texHeight);
    AddCharacterInfo(uv, vert, code, flipped, size, style, advance);
    return true;
}

// Lists the request first and then the records used this frame. It has to run before the reset
// that clears those records. Keeping the request in front leaves the tag positions valid.
void Font::CollectCharactersUsedThisFrame(const UTF16Char* characters, int32_t count, CombinedCharacters& out)
{
    const int32_t frame = GetCurrentFontFrame();
    for (int32_t i = 0; i < count; ++i)
    {
        out.characters.push_back(characters[i]);
        // -1 marks a requested character, whose size and style come from the tags; records carry
        // their own.
        out.sizes.push_back(-1);
        out.styles.push_back(-1);
    }
    auto add = [&](const CharacterInfo& record)
    {
        // An index of -1 is an empty table slot.
        if (record.index == -1 || record.lastUsedFrame != frame)
            return;
        out.characters.push_back((UTF16Char)(record.index + m_AsciiStartOffset));
        out.sizes.push_back(record.size);
        out.styles.push_back(record.style);
    };
    for (const CharacterInfo& record : m_DirectTable)
        add(record);
    for (const CharacterInfo& record : m_OverflowRects)
        add(record);
}

// Makes sure that every printable character of the text is in the texture, walking it again from
// the start after each reset. The first shortage refills the texture, larger if needed; each later
// one grows it, so the loop ends when all fits or ResetCachedTexture refuses the size.
bool Font::CacheFontForText(const UTF16Char* characters, int32_t count, int32_t size, int32_t scale,
                            int32_t style, const dynamic_array<RichTextTag>& tags)
{
    if (!IsDynamic())
        return true;
    if (GetDynamicTexture() == nullptr && !ResetCachedTexture())
        return false;

    CombinedCharacters combined;
    bool haveCombined = false;
    bool rebuilt = false;
    bool rendered = false;
    bool failedBefore = false;
    int32_t largest = 0;
    const UTF16Char* text = characters;
    int32_t length = count;
    dynamic_array<TextFormat> stack(kMemTempAlloc);
    for (;;)
    {
        // Looked up once a pass: only a reset replaces the texture's image during a request.
        GlyphWriteTarget target = GetGlyphWriteTarget();
        stack.clear();
        TextFormat base;
        base.style = style;
        base.size = size;
        stack.push_back(base);
        size_t nextTag = 0;
        bool restart = false;
        for (int32_t i = 0; i < length; ++i)
        {
            while (nextTag < tags.size() && i >= tags[nextTag].start)
            {
                ApplyTagToFormatStack(tags[nextTag], stack);
                // Steps over the tag's own characters: a three-character tag at 0 moves i from 0
                // to 3, and the next character gets the new format. Adjacent tags are handled in
                // the same loop.
                i += tags[nextTag].length;
                ++nextTag;
            }
            // A tag at the very end of the text moves i past the last character.
            if (i >= length)
                break;
            int32_t characterSize = stack.back().size;
            int32_t characterStyle = stack.back().style;
            if (haveCombined && combined.sizes[i] != -1)
            {
                characterSize = combined.sizes[i];
                characterStyle = combined.styles[i];
            }
            int32_t effective = characterSize == m_FontSize ? 0 : characterSize;
            // Sizes are capped before the lookup, so all larger requests share the glyphs of
            // kMaxFontSize.
            effective = std::min(effective, kMaxFontSize);
            largest = std::max(largest, effective);
            const uint32_t code = text[i];
            if (code < 32 || IsCharacterInTexture(code, effective, characterStyle))
                continue;
            if (AddCharacterToTexture(code, effective, scale, characterStyle, target))
            {
                rendered = true;
                continue;
            }
            if (!failedBefore)
            {
                failedBefore = true;
                // Must come before ResetCachedTexture, which would leave no records to collect.
                CollectCharactersUsedThisFrame(characters, count, combined);
                haveCombined = true;
                text = combined.characters.data();
                length = (int32_t)combined.characters.size();
                // With 100 records, 70 needed characters are refilled at the same size, as the
                // rest are stale; 90 exceed 80 percent and grow the texture first. The count
                // includes both the request and this frame's records, so a character may count
                // twice.
                if ((double)length > 0.8 * (double)m_CharacterRects.size())
                    GrowTexture(largest);
            }
            else
            {
                // Even the cleared texture could not hold the needed characters, so only a larger
                // one can help.
                GrowTexture(largest);
            }
            rebuilt = true;
            if (!ResetCachedTexture())
                return false;
            restart = true;
            break;
        }
        if (!restart)
            break;
    }
    if (gWritesThroughImage && rendered)
    {
        // One upload covers every glyph written into the image; in the other mode each was sent
        // when it was added.
        if (Texture2D* texture = GetDynamicTexture())
            texture->UploadTexture(false);
    }
    // A rebuild gives glyphs new places, so text built from the old coordinates has to be
    // refreshed before the callback hears of it.
    if (rebuilt)
    {
        ++gRebuildNesting;
        RefreshTextUsers();
        --gRebuildNesting;
        if (gRebuildNesting == 0)
            InvokeTextureRebuilt();
    }
    return true;
}

void Font::InvokeTextureRebuilt()
{
    if (gRebuiltCallback != nullptr)
        gRebuiltCallback(*this);
}

void ResetAllFontTextures()
{
    dynamic_array<Object*> fonts(kMemTempAlloc);
    FindObjectsOfType(Font::kClassID, fonts, false);
    for (Object* object : fonts)
        static_cast<Font*>(object)->ResetCachedTexture();
    // Runs once after all fonts are reset, so no refresh happens while some textures are still to
    // be cleared.
    RefreshTextUsers();
}

void RefreshTextUsers()
{
    // The call names no font, so a rebuild of one font's texture reaches the text of the others
    // too.
    TextMeshGenerator::DestroyAll();
}
} // namespace TextRenderingPrivate
