/*
 * Holds the shared block of names and maps a text to the block's own copy, so that equal names
 * come back as the same pointer. The table hashes the block's strings once, in its constructor,
 * and stores pointers into the block rather than copies. Find uses the table while it exists and
 * otherwise scans the block from the start, with the same result.
 */
#include "Runtime/Core/Containers/CommonString.h"

#include <cstring>

#include "Runtime/Core/Misc/RuntimeStatic.h"

// clang-format off
const char kCommonStringBlock[kCommonStringBlockSize] =
    "AABB\0"
    "AnimationClip\0"
    "AnimationCurve\0"
    "AnimationState\0"
    "Array\0"
    "Base\0"
    "BitField\0"
    "bitset\0"
    "bool\0"
    "char\0"
    "ColorRGBA\0"
    "Component\0"
    "data\0"
    "deque\0"
    "double\0"
    "dynamic_array\0"
    "FastPropertyName\0"
    "first\0"
    "float\0"
    "Font\0"
    "GameObject\0"
    "Generic Code\0"
    "GradientNEW\0"
    "GUID\0"
    "GUIStyle\0"
    "int\0"
    "list\0"
    "long long\0"
    "map\0"
    "Matrix4x4f\0"
    "MdFour\0"
    "CodeBehaviour\0"
    "CodeScript\0"
    "m_ByteSize\0"
    "m_Curve\0"
    "m_EditorClassIdentifier\0"
    "m_EditorHideFlags\0"
    "m_Enabled\0"
    "m_ExtensionPtr\0"
    "m_GameObject\0"
    "m_Index\0"
    "m_IsArray\0"
    "m_IsStatic\0"
    "m_MetaFlag\0"
    "m_Name\0"
    "m_ObjectHideFlags\0"
    "m_PrefabInternal\0"
    "m_PrefabParentObject\0"
    "m_Script\0"
    "m_StaticEditorFlags\0"
    "m_Type\0"
    "m_Version\0"
    "Object\0"
    "pair\0"
    "PPtr<Component>\0"
    "PPtr<GameObject>\0"
    "PPtr<Material>\0"
    "PPtr<CodeBehaviour>\0"
    "PPtr<CodeScript>\0"
    "PPtr<Object>\0"
    "PPtr<Prefab>\0"
    "PPtr<Sprite>\0"
    "PPtr<TextAsset>\0"
    "PPtr<Texture>\0"
    "PPtr<Texture2D>\0"
    "PPtr<Transform>\0"
    "Prefab\0"
    "Quaternionf\0"
    "Rectf\0"
    "RectInt\0"
    "RectOffset\0"
    "second\0"
    "set\0"
    "short\0"
    "size\0"
    "SInt16\0"
    "SInt32\0"
    "SInt64\0"
    "SInt8\0"
    "staticvector\0"
    "string\0"
    "TextAsset\0"
    "TextMesh\0"
    "Texture\0"
    "Texture2D\0"
    "Transform\0"
    "TypelessData\0"
    "UInt16\0"
    "UInt32\0"
    "UInt64\0"
    "UInt8\0"
    "unsigned int\0"
    "unsigned long long\0"
    "unsigned short\0"
    "vector\0"
    "Vector2f\0"
    "Vector3f\0"
    "Vector4f\0"
    "m_ScriptingClassIdentifier\0"; // the literal's own terminator is the final empty string
// clang-format on

static_assert(sizeof(kCommonStringBlock) == 1043, "the common-string block is part of the stored format");

namespace
{
// Constant-initialised, so it is valid whatever order the units' static initialisers run in.
constinit RuntimeStatic<CommonStringTable> gCommonStringTable(kMemString);

struct CommonStringTableRegistration
{
    CommonStringTableRegistration()
    {
        gCommonStringTable.Initialize("", "", kRuntimeStaticCreateInStartupPass, 0);
    }
};
// Exists for its constructor alone; nothing else refers to it.
CommonStringTableRegistration gCommonStringTableRegistration;
} // namespace

// For "int" the value goes 0x69, 0x6FE, 0x7054, which is 28756 and so falls into bucket 28756 % 19
// = 9.
uint32_t CommonStringTable::Hash(const char* text)
{
    uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        // The signed cast gives the same hash whether the platform's char is signed or not: byte
        // 0xE9 counts as -23, which wraps in unsigned arithmetic.
        h = (h << 4) + (uint32_t)(int32_t)(signed char)*p;
        const uint32_t g = h & 0xF0000000u;
        // Clears the top four bits and folds them into bits 4 to 7, so the next shift drops
        // nothing and the result stays below 2^28.
        h ^= g ^ (g >> 24);
    }
    return h;
}

CommonStringTable::CommonStringTable()
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(kMemString);
    // Every string of the block, the final empty one included.
    const char* end = kCommonStringBlock + kCommonStringBlockSize;
    // The step skips a name and its terminator; after the last string it lands exactly on end.
    for (const char* text = kCommonStringBlock; text < end; text += strlen(text) + 1)
    {
        const uint32_t h = Hash(text);
        // Lookup must pick the bucket by the same hash and modulus, or entries would not be found.
        m_Buckets[h % kBucketCount].push_back(Entry{h, text});
    }
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.shrink_to_fit();
}

const char* CommonStringTable::Lookup(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    if (IsInCommonStringBlock(text))
        return text;
    const uint32_t h = Hash(text);
    for (const Entry& entry : m_Buckets[h % kBucketCount])
    {
        // The cheap hash test comes first; strcmp then settles names whose hashes collide.
        if (entry.hash == h && strcmp(entry.text, text) == 0)
            return entry.text;
    }
    return nullptr;
}

CommonStringTable* CommonStringTable::Get()
{
    return gCommonStringTable.Get();
}

void CommonStringTable::Initialize()
{
    gCommonStringTable.Create();
}

void CommonStringTable::Cleanup()
{
    gCommonStringTable.Destroy();
}

const char* CommonStringTable::Find(const char* text)
{
    if (const CommonStringTable* table = gCommonStringTable.Get())
        return table->Lookup(text);
    // These two tests mirror Lookup, so the answer does not depend on whether the table exists.
    if (text == nullptr)
        return nullptr;
    if (IsInCommonStringBlock(text))
        return text;
    // Before start-up or after clean-up: the same answer from a walk over the block.
    const char* end = kCommonStringBlock + kCommonStringBlockSize;
    for (const char* entry = kCommonStringBlock; entry < end; entry += strlen(entry) + 1)
    {
        if (strcmp(entry, text) == 0)
            return entry;
    }
    return nullptr;
}
