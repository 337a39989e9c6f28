/*
 * Checks that the GL device makes a state call only when the state differs. Counting functions
 * take the place of seven entries in the API's function table; each adds one to a shared counter
 * and forwards to the saved driver pointer, so GL still does the work. The fixture swaps them in
 * after the base set-up and puts the driver pointers back at the end, and tests zero the counters
 * between steps. Other tests cover matrices, winding, scissor and the cache that keeps one vertex
 * declaration per layout.
 */
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GLESStateTesting
{
namespace
{
struct StateCalls
{
    // The zero initialisers matter: assigning a fresh StateCalls() is how the tests reset all the
    // counters at once.
    int32_t enable = 0, disable = 0, blendFunc = 0, blendEquation = 0, colorMask = 0, depthFunc = 0, depthMask = 0;
};
StateCalls g_State;
// Driver pointers saved by SetUp. They are globals because a GL entry point takes no user pointer,
// so the counting functions have no way to reach the fixture.
PFNGLENABLEPROC g_Enable;
PFNGLDISABLEPROC g_Disable;
PFNGLBLENDFUNCSEPARATEPROC g_BlendFunc;
PFNGLBLENDEQUATIONSEPARATEPROC g_BlendEquation;
PFNGLCOLORMASKPROC g_ColorMask;
PFNGLDEPTHFUNCPROC g_DepthFunc;
PFNGLDEPTHMASKPROC g_DepthMask;
void GL_APIENTRY CountEnable(GLenum c) { ++g_State.enable; g_Enable(c); }
void GL_APIENTRY CountDisable(GLenum c) { ++g_State.disable; g_Disable(c); }
void GL_APIENTRY CountBlendFunc(GLenum a, GLenum b, GLenum c, GLenum d) { ++g_State.blendFunc; g_BlendFunc(a, b, c, d); }
void GL_APIENTRY CountBlendEquation(GLenum a, GLenum b) { ++g_State.blendEquation; g_BlendEquation(a, b); }
void GL_APIENTRY CountColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
    ++g_State.colorMask;
    g_ColorMask(r, g, b, a);
}
void GL_APIENTRY CountDepthFunc(GLenum f) { ++g_State.depthFunc; g_DepthFunc(f); }
void GL_APIENTRY CountDepthMask(GLboolean m) { ++g_State.depthMask; g_DepthMask(m); }

class GLESStateTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be checked here before api is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Save first, then replace: the other order would store the counting function as its own
        // target and it would call itself without end.
        g_Enable = api->glEnable, api->glEnable = &CountEnable;
        g_Disable = api->glDisable, api->glDisable = &CountDisable;
        g_BlendFunc = api->glBlendFuncSeparate, api->glBlendFuncSeparate = &CountBlendFunc;
        g_BlendEquation = api->glBlendEquationSeparate, api->glBlendEquationSeparate = &CountBlendEquation;
        g_ColorMask = api->glColorMask, api->glColorMask = &CountColorMask;
        g_DepthFunc = api->glDepthFunc, api->glDepthFunc = &CountDepthFunc;
        g_DepthMask = api->glDepthMask, api->glDepthMask = &CountDepthMask;
        // The counters are global and outlive a test, so the counts of the previous one are
        // cleared here.
        g_State = StateCalls();
    }
    void TearDown() override
    {
        // The saved pointers are null until a SetUp has first run to its end, so nothing is
        // written back when there is no device.
        if (device == nullptr)
            return;
        api->glEnable = g_Enable;
        api->glDisable = g_Disable;
        api->glBlendFuncSeparate = g_BlendFunc;
        api->glBlendEquationSeparate = g_BlendEquation;
        api->glColorMask = g_ColorMask;
        api->glDepthFunc = g_DepthFunc;
        api->glDepthMask = g_DepthMask;
    }
};

TEST_F(GLESStateTest, InternedBlendStatesApplyWithTheFewestCalls)
{
    GfxBlendState alpha;
    // Changing the two colour factors is enough to turn blending on; the rest keeps its defaults.
    alpha.srcColor = 5;
    alpha.dstColor = 10;
    DeviceBlendState* a = device->CreateBlendState(alpha);
    // Equal descriptions must give the same object, not just an equal one.
    EXPECT_EQ(device->CreateBlendState(alpha), a);
    device->SetBlendState(a);
    EXPECT_EQ(g_State.enable, 1);
    EXPECT_EQ(g_State.blendFunc, 1);
    EXPECT_EQ(g_State.blendEquation, 1);
    // The current object again: no call.
    g_State = StateCalls();
    device->SetBlendState(a);
    EXPECT_EQ(g_State.enable + g_State.blendFunc + g_State.blendEquation + g_State.colorMask, 0);
    // Opaque: blending off, no factors.
    device->SetBlendState(device->CreateBlendState(GfxBlendState()));
    EXPECT_EQ(g_State.disable, 1);
    EXPECT_EQ(g_State.blendFunc, 0);
    // Back: enabled, factors and equations again.
    device->SetBlendState(a);
    // The counters still run from the reset before the repeated set: 0 for the repeat, 0 for the
    // opaque state, 1 now. An extra call in either earlier step would make this 2.
    EXPECT_EQ(g_State.enable, 1);
    EXPECT_EQ(g_State.blendFunc, 1);
    EXPECT_EQ(g_State.blendEquation, 1);
    // Write mask 0 becomes the colour-off state.
    GfxBlendState off = alpha;
    off.colorWriteMask = 0;
    g_State = StateCalls();
    device->SetBlendState(device->CreateBlendState(off));
    // The pointers are compared: the device must end up on its own shared colour-off object,
    // although this description still carries alpha's factors.
    EXPECT_EQ(device->GetState().blendState, device->GetState().noColorBlendState);
    EXPECT_EQ(g_State.colorMask, 1);
}

TEST_F(GLESStateTest, DepthAndRasterStatesChangeOnlyWhatDiffers)
{
    GfxDepthState test;
    test.write = 1;
    test.compare = 4;
    device->SetDepthState(device->CreateDepthState(test));
    EXPECT_EQ(g_State.enable, 1);
    EXPECT_EQ(g_State.depthFunc, 1);
    EXPECT_EQ(g_State.depthMask, 1);
    GfxDepthState readOnly = test;
    readOnly.write = 0;
    g_State = StateCalls();
    device->SetDepthState(device->CreateDepthState(readOnly));
    // Only write went from 1 to 0. The depth test stays on and compare stays 4, so the depth mask
    // is the one call needed.
    EXPECT_EQ(g_State.enable + g_State.depthFunc, 0);
    EXPECT_EQ(g_State.depthMask, 1);

    // Global bias 0.5 with bias 1 gives 1 (1.5 truncated); -1.5 gives 0.
    GfxRasterState raster;
    raster.depthBias = 1;
    device->SetGlobalDepthBias(0.5f, 0.0f);
    device->SetRasterState(device->CreateRasterState(raster));
    // The global bias is added when the state is set, and the sum shows in the current state's
    // description. Rounding 1.5 to nearest would give 2 here.
    EXPECT_EQ(device->GetState().rasterState->desc.depthBias, 1);
    device->SetGlobalDepthBias(-1.5f, 0.0f);
    device->SetRasterState(device->CreateRasterState(raster));
    // 1 - 1.5 is -0.5, which truncates towards zero; rounding down would give -1.
    EXPECT_EQ(device->GetState().rasterState->desc.depthBias, 0);
    device->SetGlobalDepthBias(0.0f, 0.0f);
    // A cull override of 0 turns culling off; -1 restores the state's own mode.
    device->SetRasterState(device->CreateRasterState(raster));
    // The override acts on the current raster state at once, with no new SetRasterState call.
    device->SetForceCullMode(0);
    EXPECT_EQ(device->GetState().rasterState->desc.cullMode, 0);
    EXPECT_FALSE(api->IsEnabled(kGLCapCullFace));
    device->SetForceCullMode(-1);
    // The description above set only depthBias, so 2 is the default cull mode coming back.
    EXPECT_EQ(device->GetState().rasterState->desc.cullMode, 2);
    EXPECT_TRUE(api->IsEnabled(kGLCapCullFace));
}

TEST_F(GLESStateTest, MatricesWindingAndScissor)
{
    Matrix4x4f view;
    view.SetIdentity();
    view.m_Data[12] = 3.0f;
    Matrix4x4f world;
    world.SetIdentity();
    world.m_Data[13] = 2.0f;
    device->SetWorldMatrix(world);
    device->SetViewMatrix(view);
    // Setting the view resets the world matrix to identity, so the world set before it is lost.
    // Callers must set the view first and the world after it, as the next line does.
    EXPECT_TRUE(device->GetWorldMatrix().IsIdentity(0.0f));
    device->SetWorldMatrix(world);
    const Matrix4x4f& worldView = device->GetWorldViewMatrix();
    // The view moves only element 12 and the world only element 13, so each value in the product
    // can be traced to one input.
    EXPECT_EQ(worldView.m_Data[12], 3.0f);
    EXPECT_EQ(worldView.m_Data[13], 2.0f);
    // Reading the product must also leave the two lowest dirty bits clear.
    EXPECT_EQ(device->GetState().dirty & 3u, 0u);

    device->SetInvertFrontFace(true);
    device->SetWorldWindingFlip(true);
    // The winding follows from both flags together: invert with flip gives GL_CW, invert alone
    // gives GL_CCW.
    EXPECT_EQ(api->GetInteger(GL_FRONT_FACE), GL_CW);
    device->SetWorldWindingFlip(false);
    EXPECT_EQ(api->GetInteger(GL_FRONT_FACE), GL_CCW);
    device->SetInvertFrontFace(false);

    g_State = StateCalls();
    device->DisableScissor();
    // Scissoring is already off, so turning it off again costs no call.
    EXPECT_EQ(g_State.disable, 0);
    device->SetScissorRect(RectInt{0, 0, 8, 8});
    device->SetScissorRect(RectInt{1, 1, 8, 8});
    // The second rectangle differs from the first, but scissoring is already on, so the count
    // stays at 1.
    EXPECT_EQ(g_State.enable, 1);
    device->DisableScissor();
    EXPECT_EQ(g_State.disable, 1);
}

TEST_F(GLESDeviceTest, VertexDeclarationsAreCachedPerLayout)
{
    VertexChannelsLayout layout;
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[2] = ChannelInfo{0, 12, 2, 4};
    VertexDeclaration* first = device->GetVertexDeclaration(layout);
    EXPECT_EQ(device->GetVertexDeclaration(layout), first);
    // The declaration keeps the layout byte for byte, channels that were never set included.
    EXPECT_EQ(std::memcmp(&static_cast<VertexDeclarationGLES*>(first)->GetLayout(), &layout, sizeof layout), 0);
    // Only an absent channel's stream byte differs: another key.
    VertexChannelsLayout other = layout;
    other.channels[5].stream = 1;
    EXPECT_NE(device->GetVertexDeclaration(other), first);
}

// A device of its own, torn down: every declaration is destroyed once.
TEST_F(GLESDeviceTest, DestroyingADeviceDestroysItsDeclarationsOnce)
{
    // The count covers the whole process and earlier tests may have raised it, so only the
    // difference is checked.
    const int32_t before = VertexDeclarationCacheGLES::GetDestroyedCount();
    {
        // The inner block ends the cache's life before the count is read again.
        VertexDeclarationCacheGLES cache;
        VertexChannelsLayout a, b;
        b.channels[1].dimension = 3;
        static_cast<VertexDeclarationCache&>(cache).GetVertexDeclaration(a);
        static_cast<VertexDeclarationCache&>(cache).GetVertexDeclaration(b);
        // The second request for a finds the first declaration, so three requests make two objects
        // and the count rises by 2.
        static_cast<VertexDeclarationCache&>(cache).GetVertexDeclaration(a);
    }
    EXPECT_EQ(VertexDeclarationCacheGLES::GetDestroyedCount(), before + 2);
}
} // namespace
} // namespace GLESStateTesting
