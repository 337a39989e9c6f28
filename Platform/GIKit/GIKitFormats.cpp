// The kit's object container: magic, version, a fixed header, then blocks {uint16 id, uint16
// optional, int32 length, bytes}. Every declared length is checked against the bytes left before
// anything is allocated, and every count against its block's length.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/GIKit/GIKit.h"

namespace GIKit
{
namespace
{
// While this is null, GetGlobalAllocator hands out gAnsi instead, so kit objects can be made
// without any setup call.
IGeoAllocator* gAllocator = nullptr;
AnsiAllocator gAnsi;

// All or nothing: the length is tested against Remaining first, so a request that is too long
// fails here without calling Read and without setting a MemoryStream's failure flag. Zero bytes
// succeed without touching the stream or out, which may then be null.
bool ReadExact(IGeoStream& s, void* out, size_t bytes)
{
    if (bytes == 0)
        return true;
    if (s.Remaining() < bytes)
        return false;
    return s.Read(out, 1, bytes) == bytes && s.IsOk();
}

// Copies the value's raw bytes, so T must be trivially copyable and the stored number takes the
// byte order of the machine that wrote it.
template <class T> bool ReadValue(IGeoStream& s, T& out)
{
    return ReadExact(s, &out, sizeof(T));
}

// Reads in the order WriteStart writes: magic, version, header. The version must match exactly; an
// older or newer number is refused rather than converted. On failure the stream stays wherever the
// last read left it, so a caller that wants to retry must seek back itself.
bool ReadHeader(IGeoStream& s, uint32_t version, void* header, size_t headerBytes)
{
    uint32_t magic = 0, stored = 0;
    if (!ReadValue(s, magic) || !ReadValue(s, stored) || magic != kObjectMagic || stored != version)
        return false;
    return ReadExact(s, header, headerBytes);
}

// A block's bytes; false when the length is negative or past the bytes left. An optional block not
// in the mask is skipped (empty result, true).
bool ReadBlock(IGeoStream& s, uint16_t expectedId, uint32_t sectionMask, std::vector<uint8_t>& out)
{
    uint16_t id = 0, optional = 0;
    int32_t length = 0;
    if (!ReadValue(s, id) || !ReadValue(s, optional) || !ReadValue(s, length))
        return false;
    // An optional block names one of the 32 bits of the section mask.
    if (id != expectedId || length < 0 || (uint64_t)length > s.Remaining() || optional > 32)
        return false;
    // Optional values are one-based: 0 marks a block that is read whatever the mask says, 1 tests
    // bit 0 and 32 tests bit 31. The limit of 32 above keeps the shift inside the 32-bit mask.
    if (optional != 0 && (sectionMask & (1u << (optional - 1))) == 0)
    {
        // Clearing matters because callers reuse one buffer for several blocks; otherwise a
        // skipped block would appear to hold the bytes of the one before it.
        out.clear();
        return s.Seek(s.Tell() + (uint64_t)length);
    }
    out.resize((size_t)length);
    return ReadExact(s, out.data(), (size_t)length);
}

// Reinterprets a block as an array of exactly expectedCount elements; a remainder or a different
// count fails. With int32_t and a count of 2, only an 8-byte block passes. A skipped optional
// block arrives empty, so it fails here unless zero elements were expected. Copying into a vector
// of T also gives the elements their proper alignment.
template <class T> bool BlockAs(const std::vector<uint8_t>& bytes, std::vector<T>& out, size_t expectedCount)
{
    if (bytes.size() % sizeof(T) != 0 || bytes.size() / sizeof(T) != expectedCount)
        return false;
    out.resize(expectedCount);
    if (expectedCount != 0)
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return true;
}

bool AllFinite(const float* v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

bool WriteBytes(IGeoStream& s, const void* data, size_t bytes)
{
    return bytes == 0 || s.Write(data, 1, bytes) == bytes;
}
template <class T> bool WriteValue(IGeoStream& s, const T& v)
{
    return WriteBytes(s, &v, sizeof(T));
}
bool WriteStart(IGeoStream& s, uint32_t version, const void* header, size_t headerBytes)
{
    return WriteValue(s, kObjectMagic) && WriteValue(s, version) && WriteBytes(s, header, headerBytes);
}
bool WriteBlock(IGeoStream& s, uint16_t id, uint16_t optional, const void* data, size_t bytes)
{
    // The length field is a signed 32-bit number, and ReadBlock refuses a negative one, so a
    // larger block must be refused before the cast below.
    if (bytes > 0x7FFFFFFF)
        return false;
    return WriteValue(s, id) && WriteValue(s, optional) && WriteValue(s, (int32_t)bytes) &&
           WriteBytes(s, data, bytes);
}
template <class T> bool WriteVectorBlock(IGeoStream& s, uint16_t id, const std::vector<T>& v)
{
    return WriteBlock(s, id, 0, v.data(), v.size() * sizeof(T));
}

// Offsets table: count + 1 ascending entries from 0 to total.
bool OffsetsSound(const std::vector<uint32_t>& start, size_t total)
{
    // Item i owns the range from start[i] up to start[i + 1]. With a total of 5, {0, 2, 2, 5} is
    // accepted and gives item 1 an empty range. The solver indexes with these values unchecked, so
    // both ends and the ascending order must hold before an object is returned.
    if (start.empty() || start.front() != 0 || start.back() != total)
        return false;
    for (size_t i = 1; i < start.size(); ++i)
        if (start[i] < start[i - 1])
            return false;
    return true;
}
} // namespace

void* AnsiAllocator::Allocate(size_t size, size_t align, const char*)
{
    // posix_memalign accepts only a power of two that is a multiple of the pointer size, so
    // smaller alignments are raised; 4 becomes 8 on a 64-bit platform. A zero size is asked for as
    // one byte, so that a null result means failure.
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}
void AnsiAllocator::Free(void* p)
{
    std::free(p);
}
// Objects are freed through whichever allocator is current at that moment, so changing it while
// kit objects are alive would hand their memory to the wrong one.
void SetGlobalAllocator(IGeoAllocator* allocator)
{
    gAllocator = allocator;
}
IGeoAllocator& GetGlobalAllocator()
{
    return gAllocator != nullptr ? *gAllocator : gAnsi;
}

MemoryStream::MemoryStream(const void* data, size_t size)
    : m_Bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}
// Overwrites from the current position and grows the buffer when the write runs past the end. The
// division detects a product that wrapped around size_t; such a write returns 0 and leaves the
// stream unchanged.
size_t MemoryStream::Write(const void* source, size_t elementSize, size_t count)
{
    const size_t bytes = elementSize * count;
    if (count != 0 && bytes / count != elementSize)
        return 0;
    if (m_Position + bytes > m_Bytes.size())
        m_Bytes.resize((size_t)(m_Position + bytes));
    if (bytes != 0)
        std::memcpy(m_Bytes.data() + m_Position, source, bytes);
    m_Position += bytes;
    return count;
}
size_t MemoryStream::Read(void* destination, size_t elementSize, size_t count)
{
    const size_t bytes = elementSize * count;
    if (bytes == 0)
        return 0;
    // Unlike fread, this does not deliver a partial result: a request past the end copies nothing,
    // leaves the position alone and marks the stream failed. The flag is not cleared here or in
    // Seek, so the readers' last IsOk test still sees an earlier failure.
    if ((count != 0 && bytes / count != elementSize) || bytes > Remaining())
    {
        m_Ok = false;
        return 0;
    }
    std::memcpy(destination, m_Bytes.data() + m_Position, bytes);
    m_Position += bytes;
    return count;
}
bool MemoryStream::Seek(uint64_t position)
{
    // A position equal to the size is allowed, which lets ReadBlock skip an optional block that
    // ends the stream.
    if (position > m_Bytes.size())
    {
        m_Ok = false;
        return false;
    }
    m_Position = position;
    return true;
}

// ---- input workspace: header {guid}, block 1 {int32 albedo width, height}
std::unique_ptr<InputWorkspace> ReadInputWorkspace(IGeoStream& s, uint32_t sectionMask)
{
    uint8_t header[16];
    if (!ReadHeader(s, kInputWorkspaceVersion, header, sizeof(header)))
        return nullptr;
    auto object = std::make_unique<InputWorkspace>();
    std::memcpy(&object->guid, header, 16);
    std::vector<uint8_t> block;
    std::vector<int32_t> size;
    if (!ReadBlock(s, 1, sectionMask, block) || !BlockAs(block, size, 2))
        return nullptr;
    // Both sides are at least 1 and capped, so later code can multiply them without meeting a zero
    // or negative size.
    if (size[0] < 1 || size[1] < 1 || size[0] > kMaxSystemSize || size[1] > kMaxSystemSize)
        return nullptr;
    object->albedoWidth = size[0];
    object->albedoHeight = size[1];
    return s.IsOk() ? std::move(object) : nullptr;
}

bool WriteInputWorkspace(IGeoStream& s, const InputWorkspace& o)
{
    const int32_t size[2] = {o.albedoWidth, o.albedoHeight};
    return WriteStart(s, kInputWorkspaceVersion, &o.guid, 16) && WriteBlock(s, 1, 0, size, sizeof(size));
}

// ---- system core: header {guid, width, height, directional, 20 zero bytes};
// blocks 1 patches, 2 form-factor starts, 3 form factors, 4 environment weights
std::unique_ptr<RadSystemCore> ReadRadSystemCore(IGeoStream& s, uint32_t sectionMask)
{
    // The 48 bytes are a 16-byte guid, three 4-byte fields at offsets 16, 20 and 24, and 20 more
    // bytes that are not looked at when reading.
    uint8_t header[48];
    if (!ReadHeader(s, kSystemCoreVersion, header, sizeof(header)))
        return nullptr;
    auto o = std::make_unique<RadSystemCore>();
    std::memcpy(&o->guid, header, 16);
    std::memcpy(&o->width, header + 16, 4);
    std::memcpy(&o->height, header + 20, 4);
    std::memcpy(&o->directional, header + 24, 4);
    if (o->width < 1 || o->height < 1 || o->width > kMaxSystemSize || o->height > kMaxSystemSize)
        return nullptr;
    // This count ties the blocks together: a 4 by 2 system needs 8 patches, 9 form-factor starts
    // and 48 environment weights, six per texel.
    const size_t texels = (size_t)o->width * (size_t)o->height;
    std::vector<uint8_t> block;
    if (!ReadBlock(s, 1, sectionMask, block) || !BlockAs(block, o->patches, texels))
        return nullptr;
    if (!ReadBlock(s, 2, sectionMask, block) || !BlockAs(block, o->formFactorStart, texels + 1))
        return nullptr;
    // The number of form factors is not in the header, so it comes from the block's own length.
    // OffsetsSound then checks it against the last start.
    if (!ReadBlock(s, 3, sectionMask, block) || block.size() % sizeof(FormFactor) != 0 ||
        !BlockAs(block, o->formFactors, block.size() / sizeof(FormFactor)))
        return nullptr;
    if (!ReadBlock(s, 4, sectionMask, block) || !BlockAs(block, o->environmentWeights, texels * 6))
        return nullptr;
    if (!OffsetsSound(o->formFactorStart, o->formFactors.size()))
        return nullptr;
    // GatherTexel uses source directly as an index into this system's radiance, so an index
    // outside the texels must be refused here.
    for (const FormFactor& f : o->formFactors)
        if (f.source >= texels || !std::isfinite(f.weight))
            return nullptr;
    // Walks the patch array as one flat run of eight floats per patch. Changing the size or field
    // types of Patch breaks this scan. Element 0 exists because the size check above guarantees at
    // least one texel.
    if (!AllFinite(&o->patches[0].position[0], texels * 8) ||
        !AllFinite(o->environmentWeights.data(), o->environmentWeights.size()))
        return nullptr;
    return s.IsOk() ? std::move(o) : nullptr;
}

// Zeroing the header first gives its unused tail fixed bytes. The chain stops at the first failed
// write and leaves what was already written in the stream.
bool WriteRadSystemCore(IGeoStream& s, const RadSystemCore& o)
{
    uint8_t header[48] = {};
    std::memcpy(header, &o.guid, 16);
    std::memcpy(header + 16, &o.width, 4);
    std::memcpy(header + 20, &o.height, 4);
    std::memcpy(header + 24, &o.directional, 4);
    return WriteStart(s, kSystemCoreVersion, header, sizeof(header)) && WriteVectorBlock(s, 1, o.patches) &&
           WriteVectorBlock(s, 2, o.formFactorStart) && WriteVectorBlock(s, 3, o.formFactors) &&
           WriteVectorBlock(s, 4, o.environmentWeights);
}

// Takes bare triangle corners without magic, version or block header. A triangle is nine floats,
// 36 bytes, so 72 bytes give two triangles and 40 bytes are refused. Zero bytes give a valid
// object with no triangles, which RadiancePass treats as having no occluders.
std::unique_ptr<VisibilityData> FinishVisibilityData(const void* bytes, size_t length)
{
    if (length % (9 * sizeof(float)) != 0)
        return nullptr;
    auto o = std::make_unique<VisibilityData>();
    o->triangles.resize(length / sizeof(float));
    if (length != 0)
        std::memcpy(o->triangles.data(), bytes, length);
    if (!AllFinite(o->triangles.data(), o->triangles.size()))
        return nullptr;
    return o;
}

std::vector<uint8_t> VisibilityBytes(const VisibilityData& o)
{
    std::vector<uint8_t> out(o.triangles.size() * sizeof(float));
    if (!out.empty())
        std::memcpy(out.data(), o.triangles.data(), out.size());
    return out;
}

// ---- albedo workspace: header {guid}; block 1 {int32 renderer count, per renderer guid and texel
// count}, block 2 all texel indices. The stream is checked like the others.
std::unique_ptr<TextureAlbedoWorkspaceMaterialData> ReadAlbedoWorkspace(IGeoStream& s, uint32_t sectionMask)
{
    uint8_t header[16];
    if (!ReadHeader(s, kAlbedoWorkspaceVersion, header, sizeof(header)))
        return nullptr;
    auto o = std::make_unique<TextureAlbedoWorkspaceMaterialData>();
    std::memcpy(&o->guid, header, 16);
    std::vector<uint8_t> table, texels;
    if (!ReadBlock(s, 1, sectionMask, table) || !ReadBlock(s, 2, sectionMask, texels))
        return nullptr;
    // Each table entry is a 16-byte guid followed by a 4-byte texel count, after the leading
    // renderer count. Three renderers therefore need a table of exactly 64 bytes.
    constexpr size_t kEntry = 16 + 4;
    int32_t count = 0;
    if (table.size() < 4)
        return nullptr;
    std::memcpy(&count, table.data(), 4);
    // Dividing the table's size, rather than multiplying the stored count, means a huge count
    // cannot overflow its way past the test. It also bounds the resize below by bytes that were
    // really read.
    if (count < 0 || (table.size() - 4) / kEntry != (size_t)count || (table.size() - 4) % kEntry != 0 ||
        texels.size() % 4 != 0)
        return nullptr;
    const size_t totalTexels = texels.size() / 4;
    size_t used = 0;
    o->renderers.resize((size_t)count);
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = table.data() + 4 + (size_t)i * kEntry;
        uint32_t n = 0;
        std::memcpy(&o->renderers[(size_t)i].instanceHash, e, 16);
        std::memcpy(&n, e + 16, 4);
        // The subtraction cannot wrap, because used never exceeds totalTexels. With 5 indices in
        // all and a first renderer of 3, the second may claim at most 2.
        if (n > totalTexels - used)
            return nullptr;
        o->renderers[(size_t)i].texels.resize(n);
        if (n != 0)
            std::memcpy(o->renderers[(size_t)i].texels.data(), texels.data() + used * 4, (size_t)n * 4);
        used += n;
    }
    // Leftover indices belong to no renderer, so the table and the index block disagree and the
    // object is refused.
    if (used != totalTexels)
        return nullptr;
    return s.IsOk() ? std::move(o) : nullptr;
}

// Appends the renderers' texel indices to one list in table order. ReadAlbedoWorkspace splits that
// list again by the counts alone, so both loops must keep the same order.
bool WriteAlbedoWorkspace(IGeoStream& s, const TextureAlbedoWorkspaceMaterialData& o)
{
    std::vector<uint8_t> table(4 + o.renderers.size() * 20);
    std::vector<uint32_t> texels;
    const int32_t count = (int32_t)o.renderers.size();
    std::memcpy(table.data(), &count, 4);
    for (size_t i = 0; i < o.renderers.size(); ++i)
    {
        const uint32_t n = (uint32_t)o.renderers[i].texels.size();
        std::memcpy(table.data() + 4 + i * 20, &o.renderers[i].instanceHash, 16);
        std::memcpy(table.data() + 4 + i * 20 + 16, &n, 4);
        texels.insert(texels.end(), o.renderers[i].texels.begin(), o.renderers[i].texels.end());
    }
    return WriteStart(s, kAlbedoWorkspaceVersion, &o.guid, 16) && WriteVectorBlock(s, 1, table) &&
           WriteVectorBlock(s, 2, texels);
}

// ---- probe set: header {guid, int32 probe count, int32 system count, zeros to 128};
// blocks 1 system GUIDs, 2 entry starts, 3 entries, 4 environment weights
std::unique_ptr<RadProbeSetCore> ReadProbeSetCore(IGeoStream& s, uint32_t sectionMask)
{
    uint8_t header[128];
    if (!ReadHeader(s, kProbeSetCoreVersion, header, sizeof(header)))
        return nullptr;
    auto o = std::make_unique<RadProbeSetCore>();
    int32_t systemCount = 0;
    std::memcpy(&o->guid, header, 16);
    std::memcpy(&o->probeCount, header + 16, 4);
    std::memcpy(&systemCount, header + 20, 4);
    if (o->probeCount < 0 || o->probeCount > kMaxProbeCount || systemCount < 0 || systemCount > 65536)
        return nullptr;
    const size_t probes = (size_t)o->probeCount;
    std::vector<uint8_t> block;
    if (!ReadBlock(s, 1, sectionMask, block) || !BlockAs(block, o->systems, (size_t)systemCount))
        return nullptr;
    if (!ReadBlock(s, 2, sectionMask, block) || !BlockAs(block, o->entryStart, probes + 1))
        return nullptr;
    if (!ReadBlock(s, 3, sectionMask, block) || block.size() % sizeof(RadProbeSetCore::Entry) != 0 ||
        !BlockAs(block, o->entries, block.size() / sizeof(RadProbeSetCore::Entry)))
        return nullptr;
    if (!ReadBlock(s, 4, sectionMask, block) || !BlockAs(block, o->environmentWeights, probes * 24))
        return nullptr;
    if (!OffsetsSound(o->entryStart, o->entries.size()))
        return nullptr;
    // The system index is checked here because the list is at hand. The entry's texel cannot be
    // checked without the systems themselves, so ProbePass tests it when solving.
    for (const RadProbeSetCore::Entry& e : o->entries)
        if (e.system >= (uint32_t)systemCount || !AllFinite(e.basis, 4))
            return nullptr;
    if (!AllFinite(o->environmentWeights.data(), o->environmentWeights.size()))
        return nullptr;
    return s.IsOk() ? std::move(o) : nullptr;
}

bool WriteProbeSetCore(IGeoStream& s, const RadProbeSetCore& o)
{
    uint8_t header[128] = {};
    const int32_t systemCount = (int32_t)o.systems.size();
    std::memcpy(header, &o.guid, 16);
    std::memcpy(header + 16, &o.probeCount, 4);
    std::memcpy(header + 20, &systemCount, 4);
    return WriteStart(s, kProbeSetCoreVersion, header, sizeof(header)) && WriteVectorBlock(s, 1, o.systems) &&
           WriteVectorBlock(s, 2, o.entryStart) && WriteVectorBlock(s, 3, o.entries) &&
           WriteVectorBlock(s, 4, o.environmentWeights);
}

// Stores a shared multiplier in the fourth byte and the colour relative to it in the other three.
// Negative and non-finite channels count as 0, and anything above range is clipped to it. With
// range 5, a red of 2.5 gives m = 0.5, a = ceil(127.5) = 128 and a red byte of 254, which decodes
// to about 2.49996.
void EncodeRGBM(const float linear[3], float range, uint8_t out[4])
{
    float m = 0.0f;
    float c[3];
    for (int i = 0; i < 3; ++i)
    {
        c[i] = std::isfinite(linear[i]) && linear[i] > 0.0f ? linear[i] : 0.0f;
        m = c[i] > m ? c[i] : m;
    }
    m = m / range;
    if (m > 1.0f)
        m = 1.0f;
    // Rounding up keeps the multiplier from falling below the brightest unclipped channel, so that
    // channel still fits in its byte.
    const int a = (int)std::ceil(m * 255.0f);
    if (a <= 0)
    {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Uses the multiplier as quantised, not m itself, so that the rounding of the fourth byte is
    // compensated in the colour bytes. The zero case has returned already, which keeps this
    // division defined.
    const float scale = 255.0f / ((float)a / 255.0f * range);
    for (int i = 0; i < 3; ++i)
    {
        const float v = c[i] * scale + 0.5f;
        out[i] = (uint8_t)(v >= 255.0f ? 255 : (int)v);
    }
    out[3] = (uint8_t)a;
}

void DecodeRGBM(const uint8_t in[4], float range, float out[3])
{
    const float m = (float)in[3] / 255.0f * range;
    for (int i = 0; i < 3; ++i)
        out[i] = (float)in[i] / 255.0f * m;
}

size_t GetEmissionPatchScratchSize(const TextureAlbedoWorkspaceMaterialData&)
{
    return 16;
}

// Rewrites the emission of one renderer by writing the same four encoded bytes to each texel the
// workspace lists for it. The emission image must be tightly packed, four bytes a texel with no
// row padding, since the index is used without a pitch. It returns false for a bad argument or an
// unknown instance, and true for a known one even if it has no texels.
bool PatchRendererEmission(const TextureAlbedoWorkspaceMaterialData& workspace, uint8_t*, uint8_t* emission,
                           int32_t width, int32_t height, const GeoGuid& instanceHash,
                           const float linearColor[4], float range, void* scratch)
{
    if (emission == nullptr || scratch == nullptr || width <= 0 || height <= 0 || range <= 0.0f)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(linearColor[i]))
            return false;
    const size_t texels = (size_t)width * (size_t)height;
    for (const auto& renderer : workspace.renderers)
    {
        if (renderer.instanceHash != instanceHash)
            continue;
        uint8_t rgbm[4];
        EncodeRGBM(linearColor, range, rgbm);
        // The workspace's indices were not compared with an image size when they were read, so
        // those beyond this image are skipped here.
        for (uint32_t t : renderer.texels)
            if (t < texels)
                std::memcpy(emission + (size_t)t * 4, rgbm, 4);
        return true;
    }
    return false;
}
} // namespace GIKit
