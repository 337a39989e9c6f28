// A web stream in the running player: the frames update it, its levels come free, and its files
// are reached by their archive names (serialized files through the persistent manager's path
// table, the others through the "archive:/" redirect).
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using WebStreamTestArchive::ArchiveFile;
using WebStreamTestArchive::Bytes;
using WebStreamTestArchive::EntryEnds;
using WebStreamTestArchive::MakeArchive;
using WebStreamTestArchive::MakeContent;
using WebStreamTestArchive::MakeStream;
using WebStreamTestArchive::StreamOptions;

using PlayerWebStreamTest = PlayerEngineFixture;

TEST_F(PlayerWebStreamTest, FramesUpdateTheStreamAndPublishItsFiles)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    EXPECT_EQ(GetPlayerLoopServices().updateWebStreams, &WebStream::UpdateAll);

    const std::vector<ArchiveFile> files = {{"CAB-play", MakeContent(2000, 1)},
                                            {"CAB-play.resS", MakeContent(3000, 2)}};
    StreamOptions options;
    options.compressed = true;
    options.levels = EntryEnds(files);
    options.levelsNeeded = 2;
    const Bytes stream = MakeStream(MakeArchive(files), options);
    WebStream* web = VexelNew<WebStream>(kMemFile, core::string(), Hash128(), 0u);
    web->AddRef();
    web->FeedData(stream.data(), stream.size() / 2, false);
    web->FeedData(stream.data() + stream.size() / 2, stream.size() - stream.size() / 2, true);
    // The levels may arrive a frame before the thread has finished the stream, which leaves the
    // live list only at the next update after that.
    for (int32_t frame = 0; frame < 5000 && (web->GetLevelsAvailable() < 2 || web->IsLive()); ++frame)
    {
        PlayerLoop();
        Thread::SleepSeconds(0.001);
    }
    ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
    EXPECT_EQ(web->GetLevelsAvailable(), 2);
    EXPECT_TRUE(web->IsReady());
    EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);

    core::string text;
    ASSERT_TRUE(ReadStringFromFile(&text, "archive:/CAB-play.resS"));
    EXPECT_EQ(std::string(text.c_str(), text.size()),
              std::string(files[1].data.begin(), files[1].data.end()));
    const core::string remapped = GetPersistentManager().GetPathRemap("archive:/CAB-play");
    EXPECT_EQ(std::string(remapped.c_str()),
              std::string(web->GetFileStream()->GetFolder().c_str()) + "/CAB-play");
    ASSERT_TRUE(ReadStringFromFile(&text, remapped.c_str()));
    EXPECT_EQ(text.size(), files[0].data.size());
    web->Release();
    ShutDown();
}
