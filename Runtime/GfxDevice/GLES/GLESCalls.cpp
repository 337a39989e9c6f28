// Creation, data and draw calls of GLESApi. Only the bind-then-call path runs on OpenGL ES (the
// desktop direct-state-access paths are not built).
#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"

namespace
{
// Zero is GL's name for no object, and kGLUnknownName is what most Delete methods write back, so
// deleting the same variable twice does nothing the second time.
bool IsAbsent(uint32_t name)
{
    return name == 0 || name == kGLUnknownName;
}
} // namespace

// Returns the shader even when compilation fails, because the compile status is not read here; 0
// means the stage or source was refused, or GL made no shader. The source must end in a null
// character, since no length is passed.
uint32_t GLESApi::CreateShader(int32_t stage, const char* source)
{
    const GLenum glStage = GLESTranslation::ShaderStage(stage);
    if (glStage == kGLInvalidEnum || source == nullptr)
    {
        ErrorString(FormatString("OpenGL ES: cannot create a shader of stage %d", stage).c_str());
        return 0;
    }
    const GLuint shader = glCreateShader(glStage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Takes the name by reference and overwrites it. GL keeps a shader that is still attached to a
// program until it is detached or the program is deleted.
void GLESApi::DeleteShader(uint32_t& shader)
{
    if (IsAbsent(shader))
        return;
    glDeleteShader(shader);
    shader = kGLUnknownName;
}

// A stage given as 0 is left out. The program comes back unlinked, so settings that take effect at
// link time, such as attribute locations, can still be made before LinkProgram.
uint32_t GLESApi::CreateProgram(uint32_t vertex, uint32_t tessControl, uint32_t tessEvaluation, uint32_t geometry,
                                uint32_t fragment)
{
    const GLuint program = glCreateProgram();
    for (uint32_t shader : {vertex, tessControl, tessEvaluation, geometry, fragment})
        if (shader != 0)
            glAttachShader(program, shader);
    return program;
}

uint32_t GLESApi::CreateEmptyProgram()
{
    return glCreateProgram();
}

// Linked at once, unlike CreateProgram. The link status is not read, so a non-zero result does not
// prove that linking worked.
uint32_t GLESApi::CreateComputeProgram(uint32_t compute)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, compute);
    glLinkProgram(program);
    return program;
}

void GLESApi::LinkProgram(uint32_t program)
{
    glLinkProgram(program);
}

void GLESApi::DeleteProgram(uint32_t& program)
{
    if (IsAbsent(program))
        return;
    // GL would keep a program alive while it is current, so it is unbound first. The tessellation
    // flag goes with it, or DrawMode would go on choosing GL_PATCHES.
    if (m_CurrentProgram == program)
    {
        // A recycled name must not be filtered out by a stale cache entry.
        m_CurrentProgram = 0;
        m_ProgramHasTessellation = 0;
        glUseProgram(0);
    }
    glDeleteProgram(program);
    program = kGLUnknownName;
}

// Makes the name and its storage in one go and leaves the buffer bound. When the target index has
// no GL target, the name is returned without storage. Null data leaves the contents undefined.
uint32_t GLESApi::CreateBuffer(int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usageHint)
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return buffer;
    glBufferData(target, size, data, usageHint);
    return buffer;
}

// Replaces the whole storage, so the old contents and size are lost. Draws already issued keep
// reading the old data, which is what lets a full upload avoid a wait.
void GLESApi::BufferData(uint32_t buffer, int32_t targetIndex, GLsizeiptr size, const void* data, GLenum usageHint)
{
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return;
    glBufferData(target, size, data, usageHint);
    // Unbinding goes through BindBuffer, the same way the buffer was bound, rather than through a
    // bare GL call behind the binding cache.
    if (m_Caps->gles.unbindAfterBufferUpdate)
        BindBuffer(0, targetIndex);
}

// Overwrites part of existing storage and cannot grow it: offset plus size must lie within what
// glBufferData allocated, which DataBufferGLES checks before calling.
void GLESApi::BufferSubData(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr size, const void* data)
{
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return;
    glBufferSubData(target, offset, size, data);
    if (m_Caps->gles.unbindAfterBufferUpdate)
        BindBuffer(0, targetIndex);
}

// Null means the entry point is missing, the target is unavailable or GL refused the mapping. The
// buffer is left bound, but flush and unmap bind it again by name, so other binds may happen in
// between.
void* GLESApi::MapBufferRange(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr length,
                              GLbitfield access)
{
    if (glMapBufferRange == nullptr)
        return nullptr;
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return nullptr;
    return glMapBufferRange(target, offset, length, access);
}

GLboolean GLESApi::UnmapBuffer(uint32_t buffer, int32_t targetIndex)
{
    if (glUnmapBuffer == nullptr)
        return GL_FALSE;
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return GL_FALSE;
    // GL_FALSE from GL means the contents were lost while mapped and must be written again; the
    // same value is returned above when nothing could be unmapped. It is saved before the unbind
    // and returned after it.
    const GLboolean result = glUnmapBuffer(target);
    if (m_Caps->gles.unbindAfterBufferUpdate)
        BindBuffer(0, targetIndex);
    return result;
}

// The offset counts from the start of the mapped range, not of the buffer, and GL accepts the call
// only for a mapping made with GL_MAP_FLUSH_EXPLICIT_BIT.
void GLESApi::FlushMappedBufferRange(uint32_t buffer, int32_t targetIndex, GLintptr offset, GLsizeiptr length)
{
    if (glFlushMappedBufferRange == nullptr)
        return;
    const GLenum target = BindBuffer(buffer, targetIndex);
    if (target == kGLInvalidEnum)
        return;
    glFlushMappedBufferRange(target, offset, length);
}

// Source and destination need separate targets, so both can be bound at once without touching the
// bindings used for drawing. GL refuses overlapping ranges when both are the same buffer.
void GLESApi::CopyBufferSubData(uint32_t source, uint32_t destination, GLintptr sourceOffset,
                                GLintptr destinationOffset, GLsizeiptr size)
{
    if (glCopyBufferSubData == nullptr)
        return;
    BindBuffer(destination, kGLBufferCopyWrite);
    // The bind is skipped only when the cache can be relied on and already names the source; with
    // m_CacheValid false it is issued regardless.
    if (!m_CacheValid || m_Buffers[kGLBufferCopyRead] != source)
    {
        m_Buffers[kGLBufferCopyRead] = source;
        glBindBuffer(GL_COPY_READ_BUFFER, source);
    }
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, sourceOffset, destinationOffset, size);
}

// Clears the buffer from each binding point tracked here before deleting it. GL may reuse the
// name: if buffer 7 stayed cached in uniform slot 2, a new buffer 7 would look already bound there
// and its bind could be skipped.
void GLESApi::DeleteBuffer(uint32_t& buffer)
{
    if (IsAbsent(buffer))
        return;
    if (m_Buffers[kGLBufferArray] == buffer)
    {
        m_Buffers[kGLBufferArray] = 0;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (m_Buffers[kGLBufferElementArray] == buffer)
        BindElementArrayBuffer(0);
    // Pairs a cached binding with whether the context has that target, because binding to a target
    // the context lacks raises a GL error.
    struct Optional
    {
        bool exists;
        int32_t index;
    };
    const Optional optional[] = {{m_Caps->gles.hasQueryBufferObject, kGLBufferQuery},
                                 {m_Caps->gles.hasIndirectParameters, kGLBufferParameter},
                                 {m_Caps->gles.hasCopyBuffer, kGLBufferCopyRead},
                                 {m_Caps->gles.hasCopyBuffer, kGLBufferCopyWrite},
                                 {m_Caps->hasComputeShaders, kGLBufferDispatchIndirect},
                                 {m_Caps->gles.hasDrawIndirect, kGLBufferDrawIndirect},
                                 // Without honoured targets every upload goes through the generic one.
                                 {true, kGLBufferPixelPack},
                                 {true, kGLBufferPixelUnpack}};
    // The cache index is translated to its GL target only for a slot that holds this buffer, so an
    // ordinary delete makes few GL calls.
    for (const Optional& o : optional)
        if (o.exists && m_Buffers[o.index] == buffer)
        {
            m_Buffers[o.index] = 0;
            glBindBuffer(m_Translation->BufferTarget(o.index), 0);
        }
    // Indexed bindings are cached per slot and cleared one by one. IsAbsent has already ruled out
    // 0, so empty slots cannot match. The three loops after this one follow the same pattern for
    // transform feedback, shader storage and atomic counters.
    for (int32_t i = 0; i < kGLMaxUniformBufferBindings; ++i)
        if (m_UniformBuffers[i] == buffer)
        {
            m_UniformBuffers[i] = 0;
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), 0);
        }
    for (int32_t i = 0; i < kGLMaxTransformFeedbackBuffers; ++i)
        if (m_TransformFeedbackBuffers[i] == buffer)
        {
            m_TransformFeedbackBuffers[i] = 0;
            glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(i), 0);
        }
    for (int32_t i = 0; i < kGLMaxShaderStorageBindings; ++i)
        if (m_StorageBuffers[i] == buffer)
        {
            m_StorageBuffers[i] = 0;
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), 0);
        }
    for (int32_t i = 0; i < kGLMaxAtomicCounterBindings; ++i)
        if (m_AtomicCounterBuffers[i] == buffer)
        {
            m_AtomicCounterBuffers[i] = 0;
            glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 0);
        }
    glDeleteBuffers(1, &buffer);
    buffer = kGLUnknownName;
}

// Returns 0 where vertex array objects are missing, which DeleteVertexArray later ignores.
uint32_t GLESApi::CreateVertexArray()
{
    GLuint array = 0;
    if (glGenVertexArrays != nullptr)
        glGenVertexArrays(1, &array);
    return array;
}

void GLESApi::DeleteVertexArray(uint32_t& array)
{
    if (IsAbsent(array) || glDeleteVertexArrays == nullptr)
        return;
    // GL falls back to vertex array 0 when the bound one is deleted. Marking the cache unknown
    // keeps a later array that reuses the name from being taken for the bound one.
    if (m_VertexArray == array)
        m_VertexArray = kGLUnknownName;
    glDeleteVertexArrays(1, &array);
    array = 0;
}

uint32_t GLESApi::CreateRenderbuffer(int32_t samples, GLenum internalFormat, int32_t width, int32_t height)
{
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    // One sample or fewer means plain storage, and so does a context without multisampling: a
    // request for 4 samples there gives a single-sampled renderbuffer without an error.
    if (samples >= 2 && m_Caps->hasMultiSample && glRenderbufferStorageMultisample != nullptr)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internalFormat, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return renderbuffer;
}

void GLESApi::DeleteRenderbuffer(uint32_t& renderbuffer)
{
    if (IsAbsent(renderbuffer))
        return;
    // Renderbuffer bindings are not compared with a cache here, so the target is simply cleared
    // before each delete.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = kGLUnknownName;
}

void GLESApi::DeleteFramebuffer(uint32_t& framebuffer)
{
    if (IsAbsent(framebuffer))
        return;
    // Slot 0 caches the draw binding and slot 1 the read binding. A framebuffer can be bound to
    // both, so each is tested and moved to the default framebuffer on its own.
    if (m_Framebuffers[0] == framebuffer)
        BindFramebuffer(kGLFramebufferDraw, 0);
    if (m_Framebuffers[1] == framebuffer)
        BindFramebuffer(kGLFramebufferRead, 0);
    glDeleteFramebuffers(1, &framebuffer);
    framebuffer = kGLUnknownName;
}

void GLESApi::DrawBuffers(int32_t count, const GLenum* buffers)
{
    if (buffers == nullptr || count < 0)
        return;
    // A single target takes the glDrawBuffer route where m_Level and the loaded entry points allow
    // it; lists go to glDrawBuffers. With neither entry point the call does nothing.
    if (m_Level >= 6 && count <= 1 && glDrawBuffer != nullptr)
    {
        reinterpret_cast<void(GL_APIENTRYP)(GLenum)>(glDrawBuffer)(buffers[0]);
        return;
    }
    if (glDrawBuffers != nullptr)
        glDrawBuffers(count, buffers);
}

// Describes whichever framebuffer is bound at the time of the call, so bind the one in question
// first. The struct starts zeroed, and values that the context cannot report stay 0.
GLESApi::FramebufferBits GLESApi::GetFramebufferBits() const
{
    FramebufferBits bits = {};
    bits.red = GetInteger(GL_RED_BITS);
    bits.green = GetInteger(GL_GREEN_BITS);
    bits.blue = GetInteger(GL_BLUE_BITS);
    bits.alpha = GetInteger(GL_ALPHA_BITS);
    bits.depth = GetInteger(GL_DEPTH_BITS);
    bits.stencil = m_Caps->hasPackedDepthStencil ? GetInteger(GL_STENCIL_BITS) : 0;
    if (m_Caps->hasMultiSample)
    {
        bits.samples = GetInteger(GL_SAMPLES);
        bits.sampleBuffers = GetInteger(GL_SAMPLE_BUFFERS);
    }
    if (m_Caps->gles.hasNVCoverageSample)
    {
        bits.coverageSamples = GetInteger(0x8ED4);
        bits.coverageBuffers = GetInteger(0x8ED3);
    }
    return bits;
}

// Copies a rectangle and puts back the framebuffer bindings and the sRGB state it found. A missing
// entry point or a mask index outside 0 to 3 does nothing. The intermediate framebuffer is used
// only when a multisampled source is resized without support for scaled multisample blits.
void GLESApi::BlitFramebuffer(uint32_t source, int32_t readAttachment, uint32_t destination, uint32_t intermediate,
                              int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                              int32_t destinationX, int32_t destinationY, int32_t destinationWidth,
                              int32_t destinationHeight, int32_t maskIndex)
{
    if (glBlitFramebuffer == nullptr || maskIndex < 0 || maskIndex > 3)
        return;
    const bool resized = sourceWidth != destinationWidth || sourceHeight != destinationHeight;
    const uint32_t previousDraw = m_Framebuffers[0], previousRead = m_Framebuffers[1];
    // GL_SAMPLES reports on the draw framebuffer, so the source is bound there for a moment just
    // to learn whether it is multisampled.
    BindFramebuffer(kGLFramebufferDraw, source);
    const bool multisampled = GetInteger(GL_SAMPLES) > 1;
    // Equal sizes need no filtering and a resized single-sampled copy is smoothed. The third value
    // is for resized multisampled sources and reaches GL only with hasMultisampleBlitScaled,
    // because otherwise the two-step path names its own filters.
    const GLenum filter = resized && multisampled ? 0x90BB : resized ? GL_LINEAR : GL_NEAREST;
    const GLbitfield mask = GLESTranslation::BlitMask(maskIndex);
    // With framebuffer sRGB on, the blit could convert colours on the way; switching it off copies
    // the stored values. This is done only if it was on, so the end of the method knows whether to
    // switch it back.
    const bool sRGBOff = m_Caps->gles.hasFramebufferSRGB && (maskIndex & 1) != 0 && IsEnabled(kGLCapFramebufferSRGB);
    if (sRGBOff)
        Disable(kGLCapFramebufferSRGB);
    const bool twoStep = resized && multisampled && !m_Caps->gles.hasMultisampleBlitScaled;

    // Read before the source is bound, because the read buffer setting belongs to the framebuffer
    // bound for reading.
    const GLint previousReadBuffer = GetInteger(GL_READ_BUFFER);
    BindFramebuffer(kGLFramebufferRead, source);
    bool readBufferChanged = false;
    if (readAttachment != 1 && glReadBuffer != nullptr)
    {
        // The default framebuffer has no colour attachments, so its back buffer is named instead.
        glReadBuffer(source == 0 ? GL_BACK : GLESTranslation::Attachment(readAttachment));
        readBufferChanged = true;
    }
    // GL takes opposite corners rather than a size: x 10 with width 100 ends at 110.
    const GLint sx1 = sourceX + sourceWidth, sy1 = sourceY + sourceHeight;
    const GLint dx1 = destinationX + destinationWidth, dy1 = destinationY + destinationHeight;
    if (twoStep)
    {
        // GL does not let an ordinary multisampled blit change size. Going from 1920x1080 to
        // 960x540, the first blit resolves the samples at 1920x1080 and the second scales the
        // result. The intermediate must be single-sampled and cover the source rectangle, as the
        // same coordinates are used in it.
        BindFramebuffer(kGLFramebufferDraw, intermediate);
        glBlitFramebuffer(sourceX, sourceY, sx1, sy1, sourceX, sourceY, sx1, sy1, mask, GL_NEAREST);
        BindFramebuffer(kGLFramebufferRead, intermediate);
        BindFramebuffer(kGLFramebufferDraw, destination);
        glBlitFramebuffer(sourceX, sourceY, sx1, sy1, destinationX, destinationY, dx1, dy1, mask, GL_LINEAR);
    }
    else
    {
        BindFramebuffer(kGLFramebufferDraw, destination);
        glBlitFramebuffer(sourceX, sourceY, sx1, sy1, destinationX, destinationY, dx1, dy1, mask, filter);
    }
    // The old framebuffer is bound before glReadBuffer so that the saved setting lands on the
    // framebuffer it was read from.
    BindFramebuffer(kGLFramebufferRead, previousRead);
    if (readBufferChanged)
        glReadBuffer(static_cast<GLenum>(previousReadBuffer));
    BindFramebuffer(kGLFramebufferDraw, previousDraw);
    if (sRGBOff)
        Enable(kGLCapFramebufferSRGB);
}

void GLESApi::BlitFramebufferSame(uint32_t source, int32_t readAttachment, uint32_t destination, int32_t width,
                                  int32_t height, int32_t maskIndex)
{
    if (!m_Caps->gles.hasFramebufferBlit)
        return;
    // Both rectangles are equal, so the two-step path is never taken and 0 can be passed as the
    // intermediate.
    BlitFramebuffer(source, readAttachment, destination, 0, 0, 0, width, height, 0, 0, width, height, maskIndex);
}

// The dimension is unused: a name from glGenTextures gets its type from the first target it is
// bound to.
uint32_t GLESApi::CreateTexture(int32_t)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    return texture;
}

uint32_t GLESApi::CreateTextureWithStorage(int32_t dimension, int32_t levels, int32_t format, bool sRGB, int32_t width,
                                           int32_t height, int32_t depth, bool generateMipmaps)
{
    uint32_t texture = CreateTexture(dimension);
    // If storage cannot be made the name is deleted again, so the caller gets either a texture
    // with storage or 0.
    if (!AllocateTextureStorage(texture, dimension, levels, format, sRGB, width, height, depth, generateMipmaps))
    {
        glDeleteTextures(1, &texture);
        return 0;
    }
    return texture;
}

// Unbinds the texture from each unit that caches it before deleting it, so that a later texture
// with the same name is not mistaken for one already bound.
void GLESApi::DeleteTexture(uint32_t& texture)
{
    if (IsAbsent(texture))
        return;
    const int32_t previousUnit = m_ActiveUnit;
    for (int32_t unit = 0; unit < m_Caps->maxTextureUnits; ++unit)
    {
        if (m_UnitTextures[unit] == texture)
            BindTexture(unit, 0, m_UnitTargets[unit]);
        // GL may hand the name out again, for a texture that does not compare.
        if (m_CompareDepthTextures[unit] == texture)
            m_CompareDepthTextures[unit] = 0;
    }
    // Unbinding may have moved the active unit, so the earlier one is selected again. It is also
    // selected when the cache cannot be relied on, and skipped when the remembered unit was out of
    // range.
    if ((!m_CacheValid || m_ActiveUnit != previousUnit) && previousUnit >= 0 && previousUnit < kGLMaxTextureUnits)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + previousUnit));
        m_ActiveUnit = previousUnit;
    }
    glDeleteTextures(1, &texture);
    texture = kGLUnknownName;
}

// Changes the texture bound to this target on the active unit, so the caller binds it first. All
// values are translated before the first GL call, so an unavailable one leaves the texture as it
// was.
void GLESApi::SetTextureSampling(int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy, bool hasMipmaps,
                                 float lodBias)
{
    const GLenum target = m_Translation->TextureTarget(dimension);
    const GLenum wrapMode = GLESTranslation::WrapMode(wrap);
    const GLenum mag = GLESTranslation::MagFilter(filter), min = GLESTranslation::MinFilter(filter, hasMipmaps);
    if (target == kGLInvalidEnum || wrapMode == kGLInvalidEnum || mag == kGLInvalidEnum || min == kGLInvalidEnum)
    {
        ErrorString(FormatString("OpenGL ES: texture sampling of dimension %d, filter %d, wrap %d is not available",
                                 dimension, filter, wrap)
                        .c_str());
        return;
    }
    glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapMode));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapMode));
    if (m_Caps->has3DTextures)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrapMode));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    // Capped at what the device offers: a request for 16 where the maximum is 8 sets 8. Values
    // below 1, which GL would reject, leave the setting alone.
    if (anisotropy >= 1 && m_Caps->hasAnisoFilter)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::min(static_cast<float>(anisotropy), static_cast<float>(m_Caps->maxAnisotropy)));
    if (m_Caps->hasMipLevelBias)
        glTexParameterf(target, 0x8501, lodBias);
}

// Acts on the bound texture, like SetTextureSampling. The components are set one by one because
// OpenGL ES has no parameter that takes all four together.
void GLESApi::SetTextureSwizzle(int32_t dimension, int32_t swizzle)
{
    const GLenum target = m_Translation->TextureTarget(dimension);
    if (target == kGLInvalidEnum || swizzle < 0 || swizzle > 8)
        return;
    const uint32_t* components = GLESTranslation::Swizzle(swizzle);
    const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
    for (int i = 0; i < 4; ++i)
        glTexParameteri(target, names[i], static_cast<GLint>(components[i]));
}

void GLESApi::GenerateMipmap(uint32_t texture, int32_t dimension)
{
    const GLenum target = m_Translation->TextureTarget(dimension);
    if (target == kGLInvalidEnum || m_ActiveUnit < 0 || m_ActiveUnit >= kGLMaxTextureUnits)
        return;
    // GL generates mipmaps for the bound texture, so this one borrows the active unit and the
    // previous texture and dimension are put back afterwards. An unknown active unit is refused
    // above, since there would be nothing to restore from.
    const uint32_t previousTexture = m_UnitTextures[m_ActiveUnit];
    const int32_t previousDimension = m_UnitTargets[m_ActiveUnit];
    BindTextureOnActiveUnit(texture, dimension);
    glGenerateMipmap(target);
    BindTextureOnActiveUnit(previousTexture, previousDimension);
}

// Returns 0 when sampler objects or one of the modes are missing; GL treats sampler 0 as no
// sampler, so the texture's own settings apply. Unlike textures, samplers are edited by name and
// need no bind.
uint32_t GLESApi::CreateSampler(int32_t filter, int32_t wrap, int32_t anisotropy)
{
    if (glGenSamplers == nullptr)
        return 0;
    const GLenum wrapMode = GLESTranslation::WrapMode(wrap);
    // The false asks for the minifying filter of a texture without mipmaps, since a sampler is not
    // tied to one texture.
    const GLenum mag = GLESTranslation::MagFilter(filter), min = GLESTranslation::MinFilter(filter, false);
    if (wrapMode == kGLInvalidEnum || mag == kGLInvalidEnum || min == kGLInvalidEnum)
        return 0;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapMode));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapMode));
    if (m_Caps->has3DTextures)
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrapMode));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    if (anisotropy >= 1 && m_Caps->hasAnisoFilter)
        glSamplerParameteri(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            static_cast<GLint>(std::min(static_cast<float>(anisotropy), static_cast<float>(m_Caps->maxAnisotropy))));
    return sampler;
}

void GLESApi::DeleteSampler(uint32_t& sampler)
{
    if (IsAbsent(sampler) || glDeleteSamplers == nullptr)
        return;
    // Deleting a sampler makes GL unbind it from its units, so only the cache needs correcting.
    // The unknown mark keeps the next bind on that unit from being filtered out.
    for (uint32_t& bound : m_UnitSamplers)
        if (bound == sampler)
            bound = kGLUnknownName;
    glDeleteSamplers(1, &sampler);
    sampler = kGLUnknownName;
}

void GLESApi::SetObjectLabel(int32_t kind, uint32_t name, int32_t length, const char* label)
{
    if (kind < 0 || kind >= kGLObjectLabelKindCount || label == nullptr)
        return;
    const GLenum type = m_Translation->ObjectLabelType(kind);
    // Prefers glObjectLabel and falls back to the EXT entry point; with neither, the label is
    // dropped silently, as labels only help debugging tools.
    if (m_Caps->gles.hasDebugLabel && glObjectLabel != nullptr)
        glObjectLabel(type, name, length, label);
    else if (glLabelObjectEXT != nullptr)
        glLabelObjectEXT(type, name, length, label);
}

// When neither entry point is loaded, label and length are left untouched, so the caller should
// initialise both. The buffer size includes room for the ending null character.
void GLESApi::GetObjectLabel(int32_t kind, uint32_t name, int32_t bufferSize, int32_t* length, char* label)
{
    if (kind < 0 || kind >= kGLObjectLabelKindCount || label == nullptr || bufferSize < 1)
        return;
    const GLenum type = m_Translation->ObjectLabelType(kind);
    if (m_Caps->gles.hasDebugLabel && glGetObjectLabel != nullptr)
        glGetObjectLabel(type, name, bufferSize, length, label);
    else if (glGetObjectLabelEXT != nullptr)
        glGetObjectLabelEXT(type, name, bufferSize, length, label);
}

// Sets only the clear values whose bit is in the mask. A null colour with the colour bit set
// clears with the colour set last. GL applies the scissor and write masks to clears, so with depth
// writes off the depth buffer stays as it is.
void GLESApi::Clear(GLbitfield mask, const float colour[4], float depth, int32_t stencil)
{
    if ((mask & GL_COLOR_BUFFER_BIT) != 0 && colour != nullptr)
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0)
    {
        // OpenGL ES takes the depth as a float; the double version is a fallback for contexts that
        // have only that.
        if (m_Caps->gles.hasClearDepthf)
            glClearDepthf(depth);
        else if (glClearDepth != nullptr)
            glClearDepth(static_cast<double>(depth));
    }
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0)
        glClearStencil(stencil);
    glClear(mask);
}

// A program with tessellation stages accepts only patches, so the requested topology gives way to
// GL_PATCHES. The choice follows the current program, so the program has to be set before the
// draw.
GLenum GLESApi::DrawMode(int32_t topology) const
{
    return m_ProgramHasTessellation != 0 ? GL_PATCHES : GLESTranslation::Topology(topology);
}

void GLESApi::DrawArrays(int32_t topology, int32_t first, int32_t count, int32_t instances)
{
    const GLenum mode = DrawMode(topology);
    // One instance or fewer uses the plain call. Without instancing support, a request for 5
    // instances draws the geometry once.
    if (instances >= 2 && m_Caps->hasInstancing)
        glDrawArraysInstanced(mode, first, count, instances);
    else
        glDrawArrays(mode, first, count);
}

// Indices are 16-bit and come from the bound element array buffer. The offset is in bytes, so
// starting at index 300 means passing 600.
void GLESApi::DrawElements(int32_t topology, uintptr_t indexByteOffset, int32_t count, int32_t baseVertex,
                           int32_t instances)
{
    const GLenum mode = DrawMode(topology);
    const bool instanced = instances >= 2 && m_Caps->hasInstancing;
    // With an element array buffer bound, GL reads this pointer argument as a byte offset into
    // that buffer, not as an address.
    const void* offset = reinterpret_cast<const void*>(indexByteOffset);
    // The base vertex is added to each index: index 5 with base 100 fetches vertex 105. Zero uses
    // the simpler calls below, which take no base vertex.
    if (baseVertex != 0 && m_Caps->gles.hasDrawBaseVertex)
    {
        if (instanced)
            glDrawElementsInstancedBaseVertex(mode, count, GL_UNSIGNED_SHORT, offset, instances, baseVertex);
        else
            glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, offset, baseVertex);
        return;
    }
    if (instanced)
        glDrawElementsInstanced(mode, count, GL_UNSIGNED_SHORT, offset, instances);
    else
        glDrawElements(mode, count, GL_UNSIGNED_SHORT, offset);
}

// The vertex and instance counts come from the buffer bound for indirect draws, and offset is the
// byte position of the command in it.
void GLESApi::DrawArraysIndirect(int32_t topology, uintptr_t offset)
{
    if (glDrawArraysIndirect != nullptr)
        glDrawArraysIndirect(GLESTranslation::Topology(topology), reinterpret_cast<const void*>(offset));
}

void GLESApi::DrawTransformFeedback(int32_t topology, int32_t count)
{
    if (glBeginTransformFeedback == nullptr)
        return;
    // Vertex outputs are captured only between begin and end, so the draw sits inside the pair.
    // The program and the buffers that receive the output have to be bound before this call.
    glBeginTransformFeedback(GLESTranslation::Topology(topology));
    glDrawArrays(DrawMode(topology), 0, count);
    glEndTransformFeedback();
}
