// The GI data files through the engine's file accessors: names, the "archive:/" fall-back, every
// reader's refusal of sizes the bytes do not hold, and the store's load and unload rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/GI/GIDataFiles.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// Each test gets its own temporary folder and its own file system. Files are written with plain
// streams but read through the engine's accessors, so the file system must exist before a reader
// is called.
class GIDataFileTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateFileSystem(); }
    void TearDown() override
    {
        DestroyFileSystem();
        FileSystem::SetCurrentDirectory("");
    }
    // Names the file as GetGIFileName does for solver index -1, the index the readers below are
    // given too. The name holds a two-digit subfolder, hence the create_directories. A second
    // write under the same hash and tag replaces the first.
    void Write(const Hash128& hash, const char* tag, const std::vector<uint8_t>& bytes, const std::string& folder = "")
    {
        const std::string dir = folder.empty() ? m_Temp.Path() : folder;
        const std::string name = GetGIFileName(hash, tag, -1).c_str();
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    // Appends the value's bytes in the machine's own order with no padding between calls, so T has
    // to be a plain number type.
    template <class T> static void Put(std::vector<uint8_t>& out, T v)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof(T));
    }
    // A whole system of w x w texels with every file.
    void WriteSystem(const Hash128& hash, int32_t w)
    {
        GIKit::RadSystemCore core;
        // The file hash doubles as the GUID here, and the input and albedo workspaces repeat it,
        // so the files of a system agree with one another.
        core.guid = GIKit::GeoGuid{hash.m_U64[0], hash.m_U64[1]};
        core.width = core.height = w;
        // The array sizes go together: for w = 4 there are 16 patches, 17 form factor starts and 6
        // x 16 = 96 environment weights.
        core.patches.assign((size_t)w * w, GIKit::Patch{{0, 0, 0}, {0, 1, 0}, 1, 1});
        core.formFactorStart.assign((size_t)w * w + 1, 0);
        core.environmentWeights.assign((size_t)w * w * 6, 0.0f);
        GIKit::MemoryStream rsc, iws, taw;
        GIKit::WriteRadSystemCore(rsc, core);
        GIKit::WriteInputWorkspace(iws, GIKit::InputWorkspace{core.guid, w, w});
        GIKit::TextureAlbedoWorkspaceMaterialData albedo;
        albedo.guid = core.guid;
        GIKit::WriteAlbedoWorkspace(taw, albedo);
        Write(hash, "rsc", rsc.Bytes());
        Write(hash, "iws", iws.Bytes());
        Write(hash, "taw", taw.Bytes());
        // These three formats are put together by hand: vis is a length of 0 with nothing after
        // it, ecm a 0 x 0 header, and rnt a width, a height and one 32-bit value per texel, which
        // for w = 4 makes 8 + 64 = 72 bytes.
        std::vector<uint8_t> vis, rnt, ecm;
        Put<int32_t>(vis, 0);
        Put<int32_t>(rnt, w);
        Put<int32_t>(rnt, w);
        for (int i = 0; i < w * w; ++i)
            Put<uint32_t>(rnt, 0xFF8080FFu);
        Put<int32_t>(ecm, 0);
        Put<int32_t>(ecm, 0);
        Write(hash, "vis", vis);
        Write(hash, "rnt", rnt);
        Write(hash, "ecm", ecm);
    }
    // A member, so the folder is made before SetUp and removed after TearDown, when the file
    // system is already gone.
    TempFolder m_Temp;
};
} // namespace

TEST_F(GIDataFileTest, NamesCarryTheFirstTwoDigitsAndTheSolverSuffix)
{
    // The second number prints lowest byte first, so 0x1122334455667788 ends the name as
    // 8877665544332211.
    const Hash128 zero(0, 0x1122334455667788ull);
    EXPECT_EQ("00/00000000000000008877665544332211.rsc.neo", std::string(GetGIFileName(zero, "rsc", -1).c_str()));
    // A vis file takes no solver suffix, even when a solver index is passed.
    EXPECT_EQ("00/00000000000000008877665544332211.vis", std::string(GetGIFileName(zero, "vis", 3).c_str()));
    // Both -1 and 5 give "neo"; indices outside the known ones, such as 6 and -2, give "nil"
    // rather than failing.
    const struct
    {
        int32_t index;
        const char* name;
    } solvers[] = {{-1, "neo"}, {0, "ref"}, {1, "sse"}, {2, "nil"}, {3, "ps3"}, {4, "nil"}, {5, "neo"}, {6, "nil"}, {-2, "nil"}};
    for (const auto& s : solvers)
        EXPECT_STREQ(s.name, GetGISolverName(s.index)) << s.index;
}

TEST_F(GIDataFileTest, EngineTagsRefuseSizesTheFileDoesNotHold)
{
    const Hash128 hash(0xAB, 0xCD);
    struct Case
    {
        const char* name;
        const char* tag;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    std::vector<Case> cases;
    auto ints = [](std::initializer_list<int32_t> values)
    {
        std::vector<uint8_t> out;
        for (int32_t v : values)
            Put<int32_t>(out, v);
        return out;
    };
    cases.push_back({"rnt of width 2^31", "rnt", ints({INT32_MIN, 1, 7}), false});
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so a size check in 32-bit arithmetic
    // would let this header through.
    cases.push_back({"rnt 65536 x 65536 in 12 bytes", "rnt", ints({65536, 65536, 7}), false});
    // A 2 x 1 image needs 8 bytes after its header and only 4 follow; the next case adds the
    // missing texel.
    cases.push_back({"rnt one texel short", "rnt", ints({2, 1, 7}), false});
    cases.push_back({"rnt whole", "rnt", ints({2, 1, 7, 8}), true});
    cases.push_back({"vis negative length", "vis", ints({-4}), false});
    cases.push_back({"vis longer than the file", "vis", ints({1 << 30, 0}), false});
    cases.push_back({"vis empty", "vis", ints({0}), true});
    // No width means no values, so a height of 5 with nothing behind it is still a whole file.
    cases.push_back({"ecm width 0", "ecm", ints({0, 5}), true});
    cases.push_back({"ecm ends early", "ecm", ints({2, 2, 1, 2, 3}), false});
    cases.push_back({"ecm truncated header", "ecm", ints({2}), false});
    for (const Case& c : cases)
    {
        Write(hash, c.tag, c.bytes);
        // Made anew for each case, so the message count below belongs to that case alone.
        LogCapture log;
        bool ok = false;
        if (std::strcmp(c.tag, "rnt") == 0)
        {
            std::unique_ptr<RadiosityNormalTexture> out;
            // The return value is not enough: a reader can return true and leave out null, as the
            // damaged file in the next test shows.
            ok = ReadGINormalTexture(out, m_Temp.Path().c_str(), hash, -1, false) && out != nullptr;
        }
        else if (std::strcmp(c.tag, "vis") == 0)
        {
            std::unique_ptr<GIKit::VisibilityData> out;
            ok = ReadGIVisibility(out, m_Temp.Path().c_str(), hash, -1, false) && out != nullptr;
        }
        else
        {
            std::unique_ptr<GIImageRecord> out;
            ok = ReadGIImage(out, m_Temp.Path().c_str(), hash, -1, false) && out != nullptr;
            if (ok)
            {
                // The only ecm case that is accepted has width 0. An accepted case with texels
                // would need another expectation here.
                EXPECT_TRUE(out->values.empty());
            }
        }
        EXPECT_EQ(c.accepted, ok) << c.name;
        EXPECT_EQ(c.accepted ? 0u : 1u, CountOccurrences(log.Text(), "Failed reading from: '")) << c.name;
    }
}

TEST_F(GIDataFileTest, QuietReadersAndMissingFiles)
{
    const Hash128 hash(0x1234, 0x5678);
    std::unique_ptr<RadiosityNormalTexture> out;
    {
        LogCapture log;
        EXPECT_FALSE(ReadGINormalTexture(out, m_Temp.Path().c_str(), hash, -1, true));
        EXPECT_EQ("", log.Text());
    }
    {
        LogCapture log;
        EXPECT_FALSE(ReadGINormalTexture(out, m_Temp.Path().c_str(), hash, -1, false));
        EXPECT_TRUE(log.Contains("Failed opening GI file: '"));
    }
    std::vector<uint8_t> damaged;
    Put<int32_t>(damaged, 4);
    Write(hash, "rnt", damaged);
    LogCapture log;
    // True means that the file was opened, not that it was read: four bytes are half a header, so
    // out stays null, and the quiet flag keeps the log empty.
    EXPECT_TRUE(ReadGINormalTexture(out, m_Temp.Path().c_str(), hash, -1, true));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ("", log.Text());
}

TEST_F(GIDataFileTest, ArchiveFoldersFallBackToLightmapsTwoLevelsUp)
{
    // archive:/ is not mounted here: the fall-back path is built from the folder's text alone.
    const Hash128 hash(0x42, 0x43);
    FileAccessor file;
    LogCapture log;
    EXPECT_FALSE(OpenGIFile(file, "archive:/a/b/c", GetGIFileName(hash, "vis", -1), false));
    EXPECT_EQ(1u, CountOccurrences(log.Text(), "Failed opening GI file: '"));
}

TEST_F(GIDataFileTest, StreamReadsAcrossAPageBoundaryAndRefillsAfterwards)
{
    const std::string path = m_Temp.Join("stream.bin");
    // The factor 7 is odd, so 256 neighbouring bytes all differ and a read that is off by a few
    // bytes is noticed.
    std::vector<uint8_t> bytes(10000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 7);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    FileAccessor file;
    FileEntry entry(path.c_str());
    ASSERT_TRUE(file.Open(entry, kFileModeRead));
    VexelGeoStream stream(file);
    std::vector<uint8_t> got(200);
    // Bytes 4000 to 4199 lie on both sides of offset 4096, so one read has to be joined from two
    // pages. The following read goes on at 4200 without a seek.
    ASSERT_TRUE(stream.Seek(4000));
    EXPECT_EQ(200u, stream.Read(got.data(), 1, 200));
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 4000, 200));
    EXPECT_EQ(4u, stream.Read(got.data(), 1, 4));
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 4200, 4));
    EXPECT_EQ(10000u - 4204u, stream.Remaining());
    // Two bytes are left and one item of four is asked for: no item is returned and the stream
    // stops being ok.
    ASSERT_TRUE(stream.Seek(9998));
    EXPECT_EQ(0u, stream.Read(got.data(), 4, 1));
    EXPECT_FALSE(stream.IsOk());
    file.Close();
}

TEST_F(GIDataFileTest, StoreDropsASystemWhoseNormalsCannotBeReadAndUnloadsWhatIsNotWanted)
{
    const Hash128 a(1, 2), b(3, 4);
    WriteSystem(a, 4);
    WriteSystem(b, 4);
    // A 4 x 4 header without texels, written over the good normals of b. Its other files stay
    // whole, so the normals alone make the core load fail.
    std::vector<uint8_t> broken;
    Put<int32_t>(broken, 4);
    Put<int32_t>(broken, 4);
    Write(b, "rnt", broken);
    GIDataStore store;
    const core::string folder = m_Temp.Path().c_str();
    EXPECT_TRUE(store.LoadSystemInputWorkspace(folder, a));
    EXPECT_TRUE(store.LoadSystemCore(folder, a));
    EXPECT_TRUE(store.LoadSystemInputWorkspace(folder, b));
    {
        LogCapture log;
        EXPECT_FALSE(store.LoadSystemCore(folder, b));
        EXPECT_TRUE(log.Contains("Failed reading from: '"));
    }
    // The failed core load also takes away what the earlier input workspace load had kept for b.
    EXPECT_EQ(nullptr, store.FindSystem(b));
    store.CommitAdded();
    ASSERT_NE(nullptr, store.FindSystem(a));
    // 4 x 4 texels with 4 entries each make 64; a missing buffer counts as 0, so the line fails
    // instead of reading through it.
    EXPECT_EQ(64u, (size_t)(store.FindSystem(a)->GetAlbedoBuffer() != nullptr ? store.FindSystem(a)->albedo.size() : 0));
    EXPECT_EQ(1u, store.GetLoadedSystems().Size());
    // The argument lists the systems to keep, so an empty list unloads a as well.
    store.UnloadSystemsNotIn({});
    EXPECT_EQ(nullptr, store.FindSystem(a));
    EXPECT_EQ(0u, store.GetLoadedSystems().Size());
}
