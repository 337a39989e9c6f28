#pragma once
// The raw side of the frame benchmarks: what the sprite shader asks of OpenGL ES (texture times vertex
// colour, alpha blended, depth tested without writes, no culling), written directly, drawing vertex
// bytes of the quad workloads' layout into the test target.
#include <GLES3/gl3.h>

#include <cstdint>
#include <vector>

#include "Bench/QuadDrawBenchCommon.h"
#include "Tests/Support/GLContext/TestGLContext.h"

struct RawSpriteDraw
{
    GLuint program = 0;
    GLint mvp = -1, sampler = -1;

    bool Init()
    {
        const char* vs =
            "#version 300 es\n"
            "in vec4 _glesVertex; in vec4 _glesColor; in vec4 _glesMultiTexCoord0;\n"
            "uniform highp mat4 mvp; out lowp vec4 c; out highp vec2 t;\n"
            "void main() { gl_Position = mvp * _glesVertex; c = _glesColor; t = _glesMultiTexCoord0.xy; }\n";
        const char* fs = "#version 300 es\nprecision mediump float;\n"
                         "uniform sampler2D tex; in lowp vec4 c; in highp vec2 t; out mediump vec4 o;\n"
                         "void main() { o = texture(tex, t) * c; }\n";
        GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const char* texts[2] = {vs, fs};
        program = glCreateProgram();
        for (int i = 0; i < 2; ++i)
        {
            glShaderSource(shaders[i], 1, &texts[i], nullptr);
            glCompileShader(shaders[i]);
            GLint ok = 0;
            glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &ok);
            if (!ok)
                return false;
            glAttachShader(program, shaders[i]);
        }
        glBindAttribLocation(program, 0, "_glesVertex");
        glBindAttribLocation(program, 1, "_glesColor");
        glBindAttribLocation(program, 3, "_glesMultiTexCoord0");
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        mvp = glGetUniformLocation(program, "mvp");
        sampler = glGetUniformLocation(program, "tex");
        return true;
    }

    // Clears the target and sets the pass's state with the texture bound.
    void Begin(GLuint texture) const
    {
        Begin(texture, GetMainDisplayFramebuffer(), kTestGLSize, kTestGLSize);
    }

    // The same into another framebuffer of that size.
    void Begin(GLuint texture, GLuint framebuffer, GLsizei width, GLsizei height) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(program);
        glUniform1i(sampler, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(0);
    }

    // One indexed draw: the vertices uploaded into their buffer every frame, the indices only when they
    // differ from the ones uploaded last (as a mesh keeps its device index buffer for unchanged triangles).
    void Draw(const float* matrix, GLuint vertexBuffer, GLuint indexBuffer,
              const std::vector<QuadBenchVertex>& vertices, const std::vector<uint16_t>& indices,
              std::vector<uint16_t>& uploadedIndices) const
    {
        glUniformMatrix4fv(mvp, 1, GL_FALSE, matrix);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(QuadBenchVertex)),
                     vertices.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        if (indices != uploadedIndices)
        {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * sizeof(uint16_t)),
                         indices.data(), GL_STATIC_DRAW);
            uploadedIndices = indices;
        }
        const GLsizei stride = (GLsizei)sizeof(QuadBenchVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchPositionOffset);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchColourOffset);
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, (const void*)kQuadBenchUVOffset);
        glDrawElements(GL_TRIANGLES, (GLsizei)indices.size(), GL_UNSIGNED_SHORT, nullptr);
    }

    // Leaves the attributes off and waits for the frame's GPU work.
    void End() const
    {
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glDisableVertexAttribArray(3);
        glFinish();
    }
};
