/*
 * Draws a texture into the current render target with one oversized triangle, using a small GLSL
 * program whose fragment output is fixed when it is built. Init must succeed first, because a zero
 * program handle makes the blit calls return without drawing. The whole-texture and rectangle
 * blits both reduce to an offset and scale for the texture coordinates and end in the same draw
 * routine. That routine leaves its program, texture and render states set; the rectangle path puts
 * back only the viewport and scissor.
 */
#include "Runtime/GfxDevice/GLES/GLESBlitProgram.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"

namespace
{
const char kVertexShader[] = "precision mediump float;attribute vec4 vertex;\n"
                             "uniform vec4 uvOffsetAndScale;\n"
                             "varying vec2 texCoord;\n"
                             "void main()\n"
                             "{\n"
                             "    gl_Position = vec4(vertex.xy, 0.0, 1.0);\n"
                             "    texCoord = vertex.zw * uvOffsetAndScale.zw + uvOffsetAndScale.xy;\n"
                             "}\n";

// A format string: Init replaces %s with the output expression of the chosen variant before
// compiling, so any other percent sign added here would have to be doubled.
const char kFragmentShader[] = "precision mediump float;varying vec2 texCoord;\n"
                               "uniform sampler2D tex;\n"
                               "void main()\n"
                               "{\n"
                               "    vec4 c = texture2D(tex, texCoord);\n"
                               "    gl_FragColor = %s;\n"
                               "}\n";

const char* const kVariantOutputs[] = {"vec4(c.rgb, 1.0)", "c"};

// Each vertex is clip x, y, then u, v, with uv = (position + 1) / 2. The bottom edge runs from x =
// -1 to 3, so halfway along, at x = 1, u is 1; the visible square therefore gets exactly 0 to 1
// and the rest is clipped.
const float kVertices[12] = {-1.0f, 3.0f, 0.0f, 2.0f, -1.0f, -1.0f, 0.0f, 0.0f, 3.0f, -1.0f, 2.0f, 0.0f};
const uint16_t kIndices[3] = {0, 1, 2};
} // namespace

bool BlitProgramGLES::Init(GfxDeviceGLES& device, int32_t variant)
{
    // A second call keeps the existing program even if it asks for the other variant; Release must
    // come first to change it.
    if (m_Program != 0)
        return true;
    if (variant < 0 || variant > 1)
    {
        ErrorString(FormatString("OpenGL ES: there is no blit program variant %d", variant).c_str());
        return false;
    }
    GLESApi& api = device.GetApi();
    uint32_t vertex = api.CreateShader(0, kVertexShader);
    const core::string fragmentText = FormatString(kFragmentShader, kVariantOutputs[variant]);
    uint32_t fragment = api.CreateShader(4, fragmentText.c_str());
    m_Program = api.CreateProgram(vertex, 0, 0, 0, fragment);
    if (m_Program != 0)
    {
        // Attribute locations take effect only at link time, so this must precede LinkProgram; the
        // draw feeds its vertices to location 0.
        api.glBindAttribLocation(m_Program, 0, "vertex");
        api.LinkProgram(m_Program);
    }
    api.DeleteShader(vertex);
    api.DeleteShader(fragment);
    if (m_Program == 0)
        return false;
    m_TextureLocation = api.glGetUniformLocation(m_Program, "tex");
    m_ScaleOffsetLocation = api.glGetUniformLocation(m_Program, "uvOffsetAndScale");
    m_VertexBuffer = api.CreateBuffer(kGLBufferArray, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    m_IndexBuffer = api.CreateBuffer(kGLBufferElementArray, sizeof kIndices, kIndices, GL_STATIC_DRAW);

    GfxDepthState depth;
    depth.write = 0;
    depth.compare = 0;
    m_DepthState = device.CreateDepthState(depth);
    m_StencilState = device.CreateStencilState(GfxStencilState());
    m_BlendState = device.CreateBlendState(GfxBlendState());
    GfxRasterState raster;
    raster.cullMode = 0;
    m_RasterState = device.CreateRasterState(raster);
    return true;
}

void BlitProgramGLES::Release(GfxDeviceGLES& device)
{
    GLESApi& api = device.GetApi();
    if (m_Program != 0)
    {
        api.DeleteProgram(m_Program);
        api.DeleteBuffer(m_VertexBuffer);
        api.DeleteBuffer(m_IndexBuffer);
    }
    // The delete calls leave -1 in the handles, but the other methods test for 0, so without this
    // reset a released object would still count as initialized.
    m_Program = m_VertexBuffer = m_IndexBuffer = 0;
    m_TextureLocation = m_ScaleOffsetLocation = -1;
    m_DepthState = nullptr;
    m_StencilState = nullptr;
    m_BlendState = nullptr;
    m_RasterState = nullptr;
}

void BlitProgramGLES::BlitTexture(GfxDeviceGLES& device, int32_t textureID)
{
    const float scaleOffset[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    BlitTextureWithScaleOffset(device, textureID, scaleOffset);
}

void BlitProgramGLES::BlitTextureWithScaleOffset(GfxDeviceGLES& device, int32_t textureID, const float scaleOffset[4])
{
    if (m_Program == 0)
        return;
    GLESApi& api = device.GetApi();
    // glUniform calls write to the current program, so it has to be bound before the uniforms
    // below are set.
    api.UseProgram(m_Program, false);
    // Four floats per vertex, tightly packed, fill the whole vec4 attribute.
    api.SetVertexAttribPointer(0, m_VertexBuffer, 0, 4, 0, 0, nullptr);
    api.BindElementArrayBuffer(m_IndexBuffer);
    api.BindTexture(0, device.GetGLTextureName(textureID), 2);
    api.glUniform1i(m_TextureLocation, 0);
    api.glUniform4fv(m_ScaleOffsetLocation, 1, scaleOffset);
    device.SetBlendState(m_BlendState);
    device.SetDepthState(m_DepthState);
    device.SetStencilState(m_StencilState, 0);
    device.SetRasterState(m_RasterState);
    api.DrawElements(0, 0, 3, 0, 1);
    // The element-array binding belongs to the bound vertex array, so it is cleared rather than
    // left pointing at the blit's indices.
    api.BindElementArrayBuffer(0);
}

void BlitProgramGLES::BlitRect(GfxDeviceGLES& device, int32_t sourceWidth, int32_t sourceHeight, int32_t textureID,
                               int32_t x, int32_t y, int32_t width, int32_t height, const RectInt& destination)
{
    // The size checks also keep the divisions below from dividing by zero.
    if (m_Program == 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const float w = static_cast<float>(sourceWidth), h = static_cast<float>(sourceHeight);
    // For a 256 x 128 source with x 64, y 32, width 128 and height 64 this gives offset 0.25, 0.25
    // and scale 0.5, 0.5, so u runs from 0.25 to 0.75, texels 64 to 192.
    const float scaleOffset[4] = {static_cast<float>(x) / w, static_cast<float>(y) / h, static_cast<float>(width) / w,
                                  static_cast<float>(height) / h};
    const RectInt viewport = device.GetViewport();
    const bool scissor = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    // The triangle fills the viewport, so the viewport alone places the copy; an active scissor
    // could cut it off.
    device.SetViewport(destination);
    device.DisableScissor();
    BlitTextureWithScaleOffset(device, textureID, scaleOffset);
    device.SetViewport(viewport);
    if (scissor)
        device.SetScissorRect(scissorRect);
}
