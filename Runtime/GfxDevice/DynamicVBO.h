#pragma once
// The device's dynamic vertex buffer: per-frame memory for geometry built on the fly. The frame code
// only needs its end-of-frame hook.
class DynamicVBO
{
public:
    virtual ~DynamicVBO() = default;
    // Recycles the frame's memory; nothing in the base.
    virtual void EndOfFrame() {}
};
