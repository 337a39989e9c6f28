/*
 * Keeps a linked list of skinned renderers and runs the skinning pass over it. A pass picks the
 * sources whose cloth state matches, gathers the records they prepare, submits one job per record
 * as a batch and waits for the batch. Cloth records outlive their jobs for the hand-over; the
 * others are freed by the jobs. Nothing here locks the list, so registration must not run beside a
 * pass.
 */
#include "Runtime/Mesh/SkinnedMeshUpdate.h"

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Mesh/SkinMeshInfo.h"

namespace
{
SkinnedMeshSource* gFirst = nullptr;
} // namespace

SkinnedMeshSource::~SkinnedMeshSource()
{
    Unregister();
}

void SkinnedMeshSource::Register()
{
    if (m_Registered)
        return;
    // New sources go in front, so the pass visits the latest registered first.
    m_Next = gFirst;
    if (gFirst != nullptr)
        gFirst->m_Previous = this;
    gFirst = this;
    m_Registered = true;
}

void SkinnedMeshSource::Unregister()
{
    if (!m_Registered)
        return;
    (m_Previous != nullptr ? m_Previous->m_Next : gFirst) = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Previous = m_Previous;
    m_Previous = m_Next = nullptr;
    m_Registered = false;
}

int32_t GetRegisteredSkinnedMeshCount()
{
    int32_t count = 0;
    for (SkinnedMeshSource* source = gFirst; source != nullptr; source = source->m_Next)
        ++count;
    return count;
}

void UpdateSkinnedMeshes(int32_t pass, void*)
{
    if (gFirst == nullptr)
        return;
    const bool cloth = pass == 0;
    dynamic_array<SkinMeshInfo*> infos(kMemTempAlloc);
    dynamic_array<SkinnedMeshSource*> sources(kMemTempAlloc);
    for (SkinnedMeshSource* source = gFirst; source != nullptr; source = source->m_Next)
    {
        if (source->HasCloth() != cloth)
            continue;
        SkinMeshInfo* info = source->PrepareSkin(cloth ? 2u : 8u);
        if (info == nullptr)
            continue;
        info->freeAfterDeform = !cloth;
        infos.push_back(info);
        sources.push_back(source);
    }
    if (infos.empty())
        return;
    dynamic_array<JobBatchEntry> jobs(kMemTempAlloc);
    for (SkinMeshInfo* info : infos)
        jobs.push_back(JobBatchEntry{&DeformSkinnedMeshJob, info});
    JobHandle handle;
    SubmitJobBatch(handle, jobs.data(), (int32_t)jobs.size());
    // The records of pass 1 free themselves; a cloth needs its vertices before the record goes.
    WaitForJobCompletion(handle);
    if (!cloth)
        return;
    for (size_t i = 0; i < infos.size(); ++i)
    {
        // infos and sources were filled in step, so the same index gives a record and its
        // renderer.
        sources[i]->OnSkinnedForCloth(*infos[i]);
        FreeSkinMeshInfo(infos[i]);
    }
}
