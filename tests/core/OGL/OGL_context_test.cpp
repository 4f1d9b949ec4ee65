// The drawing context's transform as the graphics backend reads it.
#include <gtest/gtest.h>

#include <thread>

#include "core/OGL/OGL_context.h"

namespace {

TEST(OGLContext, MatrixProductIsColumnMajor)
{
	// a translates by (1, 2, 3); b scales by 2: a x b scales first, then translates.
	const double a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
	const double b[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
	double out[16];
	multMatricesd(out, a, b);
	EXPECT_EQ(out[0], 2.0);
	EXPECT_EQ(out[12], 1.0);
	EXPECT_EQ(out[13], 2.0);
	multMatricesd(out, b, a);
	EXPECT_EQ(out[12], 2.0) << "b x a doubles the translation";
	multMatricesd(out, out, b);  // aliasing the output
	EXPECT_EQ(out[0], 4.0);
}

TEST(OGLContext, TransformFollowsFlipAndClearsItsBit)
{
	OGL_context* ctx = OGL_get_context();
	ctx->m_current_matrix[13] = 0.5;  // translate y
	ctx->m_state_flags |= OGL_context::k_transform_changed | OGL_context::k_immediates_changed;
	ctx->m_flip_y = 1;
	OGL_sync_transform_ubo();
	EXPECT_TRUE(ctx->m_transform_valid);
	EXPECT_EQ(ctx->m_transform[5], -1.0f);
	EXPECT_EQ(ctx->m_transform[13], -0.5f);
	EXPECT_EQ(ctx->m_state_flags, OGL_context::k_immediates_changed);
	ctx->m_flip_y = 0;
	OGL_sync_transform_ubo();
	EXPECT_EQ(ctx->m_transform[13], 0.5f);

	OGL_context* other = nullptr;
	std::thread([&] { other = OGL_get_context(); }).join();
	EXPECT_NE(other, ctx) << "every thread draws with its own context";
}

} // namespace
