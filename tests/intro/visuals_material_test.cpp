// ctest-labels: display
#include "intro/visuals_material.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "tests/intro/gl_window.h"

namespace {

// Calls gl_window() while this file's statics initialise, before any test; only that call matters,
// and the pointer is never read.
[[maybe_unused]] auto* const window = gl_window();

class MaterialGl : public ::testing::Test {
  protected:
    // Each test starts from the state reset_gl leaves, not from what an earlier test enabled.
    void SetUp() override { reset_gl(); }
};

GLint get_int(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

// set writes the half that is not selected and then flips selector, so front() is halves[selector]
// and the previous front survives in the other half. A fresh material has both halves without
// flags or colour, with colour white.
TEST(MaterialHalves, SetWritesTheBackHalfAndFlips) {
    Material m;
    for (const MaterialHalf& h : m.halves) {
        EXPECT_EQ(h.flags, 0u);
        EXPECT_EQ(h.has_colour, 0);
        for (float c : h.colour) EXPECT_EQ(c, 1.0f);
    }
    EXPECT_EQ(m.selector, 0);

    m.set(MATERIAL_ADDITIVE, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(m.selector, 1);
    EXPECT_EQ(m.front().flags, unsigned(MATERIAL_ADDITIVE));
    EXPECT_EQ(m.front().has_colour, 1);
    EXPECT_EQ(m.front().colour[2], 0.3f);
    EXPECT_EQ(m.halves[0].flags, 0u);  // the old front is untouched
    EXPECT_TRUE(m.blends());

    // A second set lands back in halves[0] and, with no colour given, clears has_colour.
    m.set(0);
    EXPECT_EQ(m.selector, 0);
    EXPECT_EQ(m.front().flags, 0u);
    EXPECT_EQ(m.front().has_colour, 0);
    EXPECT_FALSE(m.blends());
    EXPECT_EQ(m.halves[1].flags, unsigned(MATERIAL_ADDITIVE));
}

TEST_F(MaterialGl, ApplySetsBlendingAndDepthFromTheFrontFlagsAndUndoTurnsBothOff) {
    struct Case {
        uint32_t flags;
        bool blend;
        GLint dst;  // blend destination factor, when blending
        bool depth;
    };
    // Blending comes on with BLEND or ADDITIVE, and BLEND's destination factor wins when both are
    // set; depth testing is enabled only when nothing blends and NO_DEPTH is absent.
    const Case cases[] = {
        {0, false, 0, true},
        {MATERIAL_BLEND, true, GL_ONE_MINUS_SRC_ALPHA, false},
        {MATERIAL_ADDITIVE, true, GL_ONE, false},
        {MATERIAL_BLEND | MATERIAL_ADDITIVE, true, GL_ONE_MINUS_SRC_ALPHA, false},
        {MATERIAL_NO_DEPTH, false, 0, false},
        {MATERIAL_NO_DEPTH | MATERIAL_ADDITIVE, true, GL_ONE, false},
        {MATERIAL_NEAREST, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        for (bool before : {false, true}) {  // apply sets both states whatever they were
            if (before) {
                glEnable(GL_BLEND);
                glEnable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_BLEND);
                glDisable(GL_DEPTH_TEST);
            }
            // Factors that apply must overwrite, so a passing check cannot come from an earlier
            // state.
            glBlendFunc(GL_ZERO, GL_ZERO);
            Material m;
            // After two sets the front is halves[0] again, and the back is then given flags that
            // would change both checks if it were applied.
            m.set(MATERIAL_NEAREST);  // the back half must not be what is applied
            m.set(c.flags);
            m.halves[1 - m.selector].flags = MATERIAL_BLEND | MATERIAL_NO_DEPTH;
            Material::apply(m);
            EXPECT_EQ(glIsEnabled(GL_BLEND), c.blend ? GL_TRUE : GL_FALSE);
            EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), c.depth ? GL_TRUE : GL_FALSE);
            if (c.blend) {
                EXPECT_EQ(get_int(GL_BLEND_SRC), GL_SRC_ALPHA);
                EXPECT_EQ(get_int(GL_BLEND_DST), c.dst);
            }
            Material::undo(m);
            EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
            EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Undo turns depth testing off but leaves blending alone for a material whose front half does not
// blend.
TEST_F(MaterialGl, UndoOfAnOpaqueMaterialLeavesBlendingAsItWas) {
    Material opaque;
    glEnable(GL_BLEND);
    Material::undo(opaque);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
}

TEST_F(MaterialGl, ApplySetsTheFiltersOfTheTexturesBoundToEachTarget) {
    const GLenum targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};
    GLuint names[3];
    glGenTextures(3, names);
    for (int i = 0; i < 3; i++) glBindTexture(targets[i], names[i]);

    struct Case {
        uint32_t flags;
        GLint min, mag;
    };
    // NEAREST picks nearest filtering for both; otherwise the minifying filter is mipmapped and
    // the magnifying one linear, on every bound target.
    const Case cases[] = {
        {MATERIAL_NEAREST, GL_NEAREST, GL_NEAREST},
        {0, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {MATERIAL_NEAREST | MATERIAL_BLEND, GL_NEAREST, GL_NEAREST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Material m;
        m.set(c.flags);
        Material::apply(m);
        for (GLenum target : targets) {
            GLint min = 0, mag = 0;
            glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &min);
            glGetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &mag);
            EXPECT_EQ(min, c.min) << target;
            EXPECT_EQ(mag, c.mag) << target;
        }
        Material::undo(m);
    }
    for (int i = 0; i < 3; i++) glBindTexture(targets[i], 0);
    glDeleteTextures(3, names);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MaterialGl, ApplySetsTheColourOnlyWhenTheFrontHalfHasOne) {
    GLfloat colour[4];
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    // A material set without colour arguments must keep the current colour.
    Material plain;
    plain.set(MATERIAL_BLEND);
    Material::apply(plain);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.25f);
    EXPECT_FLOAT_EQ(colour[2], 0.75f);
    Material::undo(plain);

    Material coloured;
    coloured.set(0, 0.05f, 0.6f, 0.16f, 0.66f);
    Material::apply(coloured);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.05f);
    EXPECT_FLOAT_EQ(colour[1], 0.6f);
    EXPECT_FLOAT_EQ(colour[2], 0.16f);
    EXPECT_FLOAT_EQ(colour[3], 0.66f);
    Material::undo(coloured);
}

TEST_F(MaterialGl, TransformLoadsTheModelviewMatrixAndLoadIdentityResetsIt) {
    visuals::Transform t;
    // Values 0.25 to 4 make each element distinct and nonzero, so a transposed or partial load
    // fails the check.
    for (int i = 0; i < 16; i++) t.m[i] = float(i + 1) / 4;
    glMatrixMode(GL_PROJECTION);
    visuals::Transform::load(t);
    // load switches the matrix mode to modelview itself, even from projection.
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], t.m[i]) << i;
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // t.m[1] is 0.5, so a load into the projection would have changed this element.
    EXPECT_EQ(m[1], 0.0f);  // the projection was not touched

    glMatrixMode(GL_PROJECTION);
    visuals::load_identity();
    EXPECT_EQ(get_int(GL_MATRIX_MODE), GL_MODELVIEW);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Elements 0, 5, 10 and 15 form the diagonal of the column-major 4x4 matrix.
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST_F(MaterialGl, AnAdditiveColourAddsToWhatIsDrawn) {
    // Pixels: a red quad, then an additive green one over it reads yellow; an opaque one would
    // have replaced it.
    auto quad = [] {
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
    };
    Material red, green;
    red.set(0, 1, 0, 0, 1);
    green.set(MATERIAL_ADDITIVE, 0, 1, 0, 1);
    Material::apply(red);
    quad();
    Material::undo(red);
    Material::apply(green);
    quad();
    Material::undo(green);
    // Red plus green gives yellow once alpha is masked off.
    EXPECT_EQ(pixel_at(32, 32) & 0xffffff, 0xffff00u);
}

}  // namespace
