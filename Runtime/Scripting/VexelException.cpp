/*
 * Builds the managed exception class in the given image as a serializable child of the core
 * exception class.
 */
#include "Runtime/Scripting/VexelException.h"

#include "Platform/Zeptoc/Runtime.h"

zeptoc::Class* RegisterVexelExceptionClass(zeptoc::Image* engineImage)
{
    const zeptoc::Class* parent = zeptoc::GetCoreClasses().exception;
    zeptoc::Class* klass = zeptoc::NewClass(engineImage, "VexelEngine", "VexelException");
    klass->m_Parent = parent;
    // No fields are added, so the parent's instance size fits.
    klass->m_InstanceSize = parent->m_InstanceSize;
    klass->m_Flags |= zeptoc::kTypeSerializable;
    klass->m_HResult = (int32_t)0x80004003;
    zeptoc::CompleteClass(klass, zeptoc::kTypeClass);
    return klass;
}
