#pragma once
// The stored form of Cubemap: Texture2D's with its six images, then the source-texture list; for every
// transfer kind and the data builder's field assigner.
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2DTransfer.h"

template <class TransferFunction> void Cubemap::Transfer(TransferFunction& transfer)
{
    Texture2D::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
    transfer.Align();
}
