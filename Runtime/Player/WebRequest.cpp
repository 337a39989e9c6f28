#include "Runtime/Player/WebRequest.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

WWW::~WWW()
{
    if (m_WebStream != nullptr)
        m_WebStream->Release();
}

bool WWW::IsDone()
{
    return m_WebStream != nullptr ? m_WebStream->IsReady() : IsDownloadFinished();
}

void WWW::StopWebStream()
{
    if (m_WebStream != nullptr)
        m_WebStream->JoinThread();
}

void WWW::SetPriority(int32_t priority)
{
    m_Priority = priority;
    if (m_WebStream != nullptr)
        m_WebStream->GetThread().SetPriority(priority);
}

const char* WWW::GetStreamError()
{
    if (m_WebStream == nullptr || !m_WebStream->HasError())
        return nullptr;
    m_StreamError = m_WebStream->GetError();
    return m_StreamError.c_str();
}

void WWW::FeedWebStream(bool final)
{
    // Plain data is not looked at again.
    if (m_StreamHeaderChecked && m_WebStream == nullptr)
        return;
    const uint8_t* data = GetData();
    const int32_t size = GetSize();
    if (!m_StreamHeaderChecked)
    {
        if (data == nullptr || size <= 0)
            return;
        WebStreamHeader header;
        // The stream takes its header from its first chunk: a header still incomplete after that
        // many bytes never parses, and the download is plain data.
        const int32_t result = ParseWebStreamHeader(header, data, data + size);
        if (result == kWebStreamHeaderNeedsMoreData && !final && (size_t)size < kDownloadBufferSize)
            return;
        m_StreamHeaderChecked = true;
        // Not a stream (or cut short before its header was whole): plain data, never fed.
        if (result != kWebStreamHeaderParsed)
            return;
        // Requests made here are never cached: no address, no hash, no CRC.
        m_WebStream = VexelNew<WebStream>(kMemFile, core::string(), Hash128(), 0u);
        m_WebStream->AddRef();
        m_WebStream->GetThread().SetPriority(m_Priority);
    }
    if (m_WebStream == nullptr)
        return;
    if (size > m_BytesFed || final)
    {
        const int32_t from = m_BytesFed < size ? m_BytesFed : size;
        m_WebStream->FeedData(data != nullptr ? data + from : nullptr, (size_t)(size - from), final);
        m_BytesFed = size;
    }
}
