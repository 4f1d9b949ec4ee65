#pragma once
// A fresh drawing state bound to the calling thread for the life of the object; the state the
// thread had before (the main window's, say) is bound again afterwards.
#include "core/OGL/OGL_context.h"

namespace skv_test {

class drawing_state
{
public:
	drawing_state() : m_saved(OGL_get_context())
	{
		OGL_bind_ctx_to_thread(nullptr);
		m_ctx = OGL_setup_ctx_for_thread();
	}
	~drawing_state()
	{
		OGL_cleanup_ctx_for_thread();
		OGL_bind_ctx_to_thread(m_saved);
	}
	drawing_state(const drawing_state&) = delete;
	drawing_state& operator=(const drawing_state&) = delete;

	OGL_context* get() const { return m_ctx; }
	OGL_context* operator->() const { return m_ctx; }

private:
	OGL_context* m_saved;
	OGL_context* m_ctx;
};

} // namespace skv_test
