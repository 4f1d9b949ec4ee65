#include "core/OGL/OGL_context.h"

OGL_context* OGL_get_context()
{
	thread_local OGL_context t_context;
	return &t_context;
}

void multMatricesd(double out[16], const double a[16], const double b[16])
{
	double r[16];
	for (int col = 0; col < 4; ++col)
		for (int row = 0; row < 4; ++row)
		{
			double v = 0;
			for (int k = 0; k < 4; ++k)
				v += a[k * 4 + row] * b[col * 4 + k];
			r[col * 4 + row] = v;
		}
	for (int i = 0; i < 16; ++i)
		out[i] = r[i];
}

void OGL_sync_transform_ubo()
{
	OGL_context* ctx = OGL_get_context();
	double m[16];
	multMatricesd(m, ctx->m_viewport_matrix, ctx->m_current_matrix);
	for (int i = 0; i < 16; ++i)
		ctx->m_transform[i] = float(m[i]);
	if (ctx->m_flip_y)
		for (int col = 0; col < 4; ++col)
			ctx->m_transform[col * 4 + 1] = -ctx->m_transform[col * 4 + 1];
	ctx->m_transform_valid = true;
	ctx->m_state_flags &= ~OGL_context::k_transform_changed;
}
