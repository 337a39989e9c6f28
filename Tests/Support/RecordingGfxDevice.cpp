#include "Tests/Support/RecordingGfxDevice.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

namespace
{
class CountingDynamicVBO : public DynamicVBO
{
public:
    explicit CountingDynamicVBO(int32_t* ends) : m_Ends(ends) {}
    void EndOfFrame() override { ++*m_Ends; }

private:
    int32_t* m_Ends;
};
} // namespace

RecordingGfxDevice::RecordingGfxDevice()
    : m_Log(&m_Calls), m_ValidState(true), m_HandleInvalidStateDefault(true),
      m_RecoveryRestoresValidState(true), m_SRGBWrite(false), m_ReadScreenPixelsResult(true),
      m_DynamicVBOFrameEnds(0)
{
}

RecordingGfxDevice::~RecordingGfxDevice() {}

int32_t RecordingGfxDevice::CountCalls(const std::string& name) const
{
    return (int32_t)std::count(m_Log->begin(), m_Log->end(), name);
}

void RecordingGfxDevice::QueueHandleInvalidStateAnswers(std::initializer_list<bool> answers)
{
    m_HandleInvalidStateAnswers.insert(m_HandleInvalidStateAnswers.end(), answers.begin(), answers.end());
}

void RecordingGfxDevice::InvalidateState()
{
    Record("InvalidateState");
    GfxDevice::InvalidateState();
}

void RecordingGfxDevice::BeginPluginRendering()
{
    Record("BeginPluginRendering");
    GfxDevice::BeginPluginRendering();
}

void RecordingGfxDevice::EndPluginRendering()
{
    Record("EndPluginRendering");
    GfxDevice::EndPluginRendering();
}

void RecordingGfxDevice::SetInvertProjectionMatrix(bool enabled)
{
    Record(enabled ? "SetInvertProjectionMatrix(true)" : "SetInvertProjectionMatrix(false)");
    GfxDevice::SetInvertProjectionMatrix(enabled);
}

void RecordingGfxDevice::SetSRGBWrite(bool enabled)
{
    Record(enabled ? "SetSRGBWrite(true)" : "SetSRGBWrite(false)");
    m_SRGBWrite = enabled;
}

bool RecordingGfxDevice::GetSRGBWrite()
{
    Record("GetSRGBWrite");
    return m_SRGBWrite;
}

void RecordingGfxDevice::EndAllGeometryJobs()
{
    Record("EndAllGeometryJobs");
    GfxDevice::EndAllGeometryJobs();
}

void RecordingGfxDevice::BeginFrame()
{
    Record("BeginFrame");
    m_InsideFrame = true;
}

void RecordingGfxDevice::EndFrame()
{
    Record("EndFrame");
    m_InsideFrame = false;
}

void RecordingGfxDevice::PresentFrame()
{
    Record("PresentFrame");
}

void RecordingGfxDevice::PresentFrameSynchronous(const void* presentRecord)
{
    Record("PresentFrameSynchronous");
    GfxDevice::PresentFrameSynchronous(presentRecord);
}

void RecordingGfxDevice::EndDynamicVBOFrame()
{
    Record("EndDynamicVBOFrame");
    GfxDevice::EndDynamicVBOFrame();
}

bool RecordingGfxDevice::IsValidState()
{
    Record("IsValidState");
    return m_ValidState;
}

bool RecordingGfxDevice::HandleInvalidState()
{
    Record("HandleInvalidState");
    bool answer = m_HandleInvalidStateDefault;
    if (!m_HandleInvalidStateAnswers.empty())
    {
        answer = m_HandleInvalidStateAnswers.front();
        m_HandleInvalidStateAnswers.pop_front();
    }
    if (answer && m_RecoveryRestoresValidState)
        m_ValidState = true;
    return answer;
}

void RecordingGfxDevice::FinishRendering()
{
    Record("FinishRendering");
}

bool RecordingGfxDevice::ReadScreenPixelsRGBA32(int32_t, int32_t, int32_t width, int32_t height,
                                                uint8_t* pixels)
{
    Record("ReadScreenPixelsRGBA32");
    if (!m_ReadScreenPixelsResult)
        return false;
    if (pixels != nullptr && width > 0 && height > 0)
        std::memset(pixels, 0, (size_t)width * (size_t)height * 4);
    return true;
}

void RecordingGfxDevice::ResetFrameStats()
{
    Record("ResetFrameStats");
    GfxDevice::ResetFrameStats();
}

void RecordingGfxDevice::IssuePluginRenderEvent(int32_t eventID)
{
    Record("IssuePluginRenderEvent(" + std::to_string(eventID) + ")");
    GfxDevice::IssuePluginRenderEvent(eventID);
}

DynamicVBO* RecordingGfxDevice::CreateDynamicVBO()
{
    Record("CreateDynamicVBO");
    return VexelNew<CountingDynamicVBO>(kMemGfxDevice, &m_DynamicVBOFrameEnds);
}
