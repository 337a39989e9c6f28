/*
 * Moves each type's fields through a transfer object in a fixed order, each under its stored name,
 * so one template body serves reading, writing and reference remapping. Steps under IsReading run
 * only on loading and put values into the form the rest of the code expects, such as sorted UID
 * lists and pending input flags. ProceduralMaterial's transfer runs its base first, then either
 * visits just its object references for a PPtrRemapper or goes through the full layout, nested
 * inputs included. Order matters in the full layout, because some fields supply fallbacks for
 * fields that come after them.
 */
#pragma once
// The stored forms of SubstanceArchive, ProceduralTexture and ProceduralMaterial, for every transfer
// kind (and the data builder's field assigner). Values that later code indexes or casts are made
// sound where they are read.
#include <algorithm>
#include <type_traits>

#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"

// m_Hash as sixteen named bytes.
struct StoredSubstanceHash
{
    uint8_t bytes[16] = {};
    static const char* GetTypeString() { return "Hash128"; }
    // Each byte is a separate named field, so the names and their order are part of the stored
    // form.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"bytes[0]",  "bytes[1]",  "bytes[2]",  "bytes[3]",
                                               "bytes[4]",  "bytes[5]",  "bytes[6]",  "bytes[7]",
                                               "bytes[8]",  "bytes[9]",  "bytes[10]", "bytes[11]",
                                               "bytes[12]", "bytes[13]", "bytes[14]", "bytes[15]"};
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(bytes[i], kNames[i]);
    }
};

template <class TransferFunction> void SubstanceArchive::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Data->bytes, "m_PackageData");
    // The package bytes can have any length, so alignment is restored before whatever comes next.
    transfer.Align();
}

template <class TransferFunction> void SubstanceValue::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(scalar[0], "scalar[0]");
    transfer.Transfer(scalar[1], "scalar[1]");
    transfer.Transfer(scalar[2], "scalar[2]");
    transfer.Transfer(scalar[3], "scalar[3]");
    transfer.Transfer(texture, "texture");
}

template <class TransferFunction> void SubstanceEnumItem::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(value, "value");
    transfer.Transfer(text, "text");
    transfer.Align();
}

template <class TransferFunction> void SubstanceInput::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    transfer.Align();
    transfer.Transfer(label, "label");
    transfer.Align();
    transfer.Transfer(group, "group");
    transfer.Align();
    transfer.Transfer(visibleIf, "visibleIf");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(value, "value");
    transfer.Transfer(internalType, "internalType");
    transfer.Transfer(internalIndex, "internalIndex");
    transfer.Transfer(internalIdentifier, "internalIdentifier");
    transfer.Transfer(componentLabels, "componentLabels");
    transfer.Transfer(minimum, "minimum");
    transfer.Transfer(maximum, "maximum");
    transfer.Transfer(step, "step");
    // On reading, bit 4 is dropped and bit 8 set further down, whatever was stored: 6 becomes (6 &
    // ~4) | 8 = 10. ApplyInputs sends an input with bit 8 to the kit even if its value was never
    // edited.
    transfer.Transfer(flags, "flags");
    transfer.Transfer(alteredTexturesUID, "alteredTexturesUID");
    transfer.Transfer(enumValues, "enumValues");
    if constexpr (TransferFunction::IsReading())
    {
        // Stored as a set: ascending, repeats collapse.
        std::sort(alteredTexturesUID.begin(), alteredTexturesUID.end());
        // std::unique drops only neighbouring repeats, so the sort has to come first: 7, 3, 7
        // becomes 3, 7, 7 and then 3, 7.
        alteredTexturesUID.erase(std::unique(alteredTexturesUID.begin(), alteredTexturesUID.end()),
                                 alteredTexturesUID.end());
        // Every loaded input goes to the kit at the first generation.
        flags = (flags & ~4u) | 8u;
    }
}

template <class TransferFunction> void ProceduralTexture::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.Transfer(m_SubstanceMaterial, "m_SubstanceMaterial");
    transfer.Transfer(m_Description.textureUID, "m_SubstanceTextureUID");
    transfer.Transfer(m_Description.type, "Type");
    transfer.Transfer(m_Description.alphaSource, "AlphaSource");
    transfer.Transfer(m_Description.alphaSourceUID, "m_AlphaSourceUID");
    transfer.Transfer(m_Description.alphaSourceIsGrayscale, "AlphaSourceIsGrayscale");
    transfer.Transfer(m_Description.alphaSourceIsInverted, "m_AlphaSourceIsInverted");
    transfer.Align();
    transfer.Transfer(m_Description.mipmaps, "m_Mipmaps");
    transfer.Transfer(m_Description.format, "Format");
    // The unsigned cast catches negative values with the same test: -1 turns into 4294967295,
    // which is above 3, and the format becomes 0.
    if ((uint32_t)m_Description.format > 3)
        m_Description.format = 0;
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_BakedData, "m_BakedData");
    transfer.Align();
    transfer.Transfer(m_BakedParameters, "m_BakedParameters");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}

template <class TransferFunction> void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
    Vexel::Material::Transfer(transfer);
    // Remapping needs only the references to other objects: the textures, the package and each
    // input's texture. The remaining fields are skipped by the early return.
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapper>)
    {
        for (PPtr<ProceduralTexture>& texture : m_Textures)
            transfer.Transfer(texture, "data");
        transfer.Transfer(m_SubstancePackage, "m_SubstancePackage");
        for (SubstanceInput& input : m_Record.inputs)
            transfer.Transfer(input.value.texture, "texture");
        // The same fallback as in the full layout: a material without a prototype name uses its
        // own name, which PackSubstances compares to decide whether a package must be pushed
        // again.
        if (m_Record.prototypeName.empty())
            m_Record.prototypeName = GetName();
        return;
    }
    // Stays false when writing, so the separate width and height are what gets written.
    bool oldLayout = false;
    if constexpr (TransferFunction::IsReading())
    {
        // Versions 2 and lower store one m_MaximumSize, both the width and the height.
        if (transfer.IsStoredVersionAtMost(2))
        {
            oldLayout = true;
            // Starts from the current width, and both sides change only if the field was really
            // read. A stored 512 gives 512 x 512; a missing field leaves width and height as they
            // were.
            int32_t maximumSize = m_Width;
            transfer.Transfer(maximumSize, "m_MaximumSize");
            if (transfer.DidReadLastField())
                m_Width = m_Height = maximumSize;
        }
    }
    if (!oldLayout)
    {
        transfer.Transfer(m_Width, "m_Width");
        transfer.Transfer(m_Height, "m_Height");
    }
    transfer.Transfer(m_GenerateMipmaps, "m_GenerateMipmaps");
    if constexpr (TransferFunction::IsReading())
    {
        // Data without this field counts as having mipmaps on. The test must directly follow the
        // transfer it asks about.
        if (!transfer.DidReadLastField())
            m_GenerateMipmaps = true;
    }
    transfer.Align();
    transfer.Transfer(m_Textures, "m_Textures");
    // Works on a copy because bit 1 of the stored flags carries a loading behaviour. On reading,
    // that bit becomes loadingBehavior 0 or 1 and is then removed from the record's flags.
    uint32_t flags = m_Record.flags;
    transfer.Transfer(flags, "m_Flags");
    if constexpr (TransferFunction::IsReading())
    {
        m_Record.loadingBehavior = (int32_t)(flags & 1u);
        m_Record.flags = flags & ~(1u | kSubstanceNoCacheRead);
    }
    else
        m_Record.flags &= ~kSubstanceNoCacheRead;
    // Comes after the flags so that a stored m_LoadingBehavior replaces the value derived from bit
    // 1.
    transfer.Transfer(m_Record.loadingBehavior, "m_LoadingBehavior");
    transfer.Transfer(m_SubstancePackage, "m_SubstancePackage");
    transfer.Transfer(m_Record.inputs, "m_Inputs");
    // Must run before the name is transferred, so that writing stores the fallback and not an
    // empty string.
    if (m_Record.prototypeName.empty())
        m_Record.prototypeName = GetName();
    transfer.Transfer(m_Record.prototypeName, "m_PrototypeName");
    transfer.Align();
    transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
    StoredSubstanceHash hash;
    // The record's bytes go in before the transfer so that writing has them to store; reading
    // copies the result back afterwards.
    std::copy(m_Record.hash.m_Bytes, m_Record.hash.m_Bytes + 16, hash.bytes);
    transfer.Transfer(hash, "m_Hash");
    if constexpr (TransferFunction::IsReading())
        std::copy(hash.bytes, hash.bytes + 16, m_Record.hash.m_Bytes);
}
