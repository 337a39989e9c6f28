#pragma once
// Holds one of the sink's per-thread flags for a scope; released even when a hook throws, so the
// thread is not left silenced.
class ScopedThreadFlag
{
public:
    explicit ScopedThreadFlag(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~ScopedThreadFlag() { m_Flag = false; }
    ScopedThreadFlag(const ScopedThreadFlag&) = delete;
    ScopedThreadFlag& operator=(const ScopedThreadFlag&) = delete;

private:
    bool& m_Flag;
};
