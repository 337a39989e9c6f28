#pragma once
// A graphics device for tests: no GPU, every call recorded by name in call order, and the answers
// the frame code branches on (validity, recovery, sRGB write, read-back) set by the test.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"

class RecordingGfxDevice : public GfxDevice
{
public:
    RecordingGfxDevice();
    ~RecordingGfxDevice() override;

    // Where calls are recorded; defaults to the device's own list. Tests that interleave device calls
    // with other events point it at their own list.
    void SetCallLog(std::vector<std::string>* log) { m_Log = log != nullptr ? log : &m_Calls; }
    const std::vector<std::string>& Calls() const { return *m_Log; }
    void ClearCalls() { m_Log->clear(); }
    int32_t CountCalls(const std::string& name) const;

    // What IsValidState answers.
    void SetValidState(bool valid) { m_ValidState = valid; }
    // Answers of HandleInvalidState, oldest first; once used up the default answer is given.
    // A true answer also makes the device valid again, as a recovered device is, unless the test
    // wants a device that claims recovery but stays invalid.
    void QueueHandleInvalidStateAnswers(std::initializer_list<bool> answers);
    void SetRecoveryRestoresValidState(bool restores) { m_RecoveryRestoresValidState = restores; }
    void SetHandleInvalidStateDefault(bool answer) { m_HandleInvalidStateDefault = answer; }
    void SetReadScreenPixelsResult(bool result) { m_ReadScreenPixelsResult = result; }
    int32_t GetDynamicVBOFrameEnds() const { return m_DynamicVBOFrameEnds; }

    void InvalidateState() override;
    void BeginPluginRendering() override;
    void EndPluginRendering() override;
    void SetInvertProjectionMatrix(bool enabled) override;
    void SetSRGBWrite(bool enabled) override;
    bool GetSRGBWrite() override;
    void EndAllGeometryJobs() override;
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameSynchronous(const void* presentRecord = nullptr) override;
    void EndDynamicVBOFrame() override;
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void FinishRendering() override;
    bool ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                uint8_t* pixels) override;
    void ResetFrameStats() override;
    void IssuePluginRenderEvent(int32_t eventID) override;
    DynamicVBO* CreateDynamicVBO() override;

private:
    void Record(const std::string& name) { m_Log->push_back(name); }

    std::vector<std::string> m_Calls;
    std::vector<std::string>* m_Log;
    std::deque<bool> m_HandleInvalidStateAnswers;
    bool m_ValidState;
    bool m_HandleInvalidStateDefault;
    bool m_RecoveryRestoresValidState;
    bool m_SRGBWrite;
    bool m_ReadScreenPixelsResult;
    int32_t m_DynamicVBOFrameEnds;
};
