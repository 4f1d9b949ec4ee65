/*
 * Turns queued content changes into one running transition and ends it. Applying the queue keeps
 * only the last request, adds its widget as a second child and creates the strategy that places
 * both. From then on m_strategy being set means "running", and m_outgoing_idx tells which child is
 * leaving. The end comes either from a repack that reaches ratio 1, which hands the old content to
 * a finalize_xon, or from halt(), which detaches it at once. Completions receive the content that
 * was replaced, not the one that came in.
 */
#include "core/GUI/gui_transition_container.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_widget_controller.h"
#include "core/ui/ytim.h"

namespace {

struct xon_kind
{
	int strategy; // 0 none, 1 slide, 2 push
	int direction;
	// Child index of the leaving content. Only slides read it, as a push has it fixed at 1.
	int outgoing;
	int antonym;
};

// The row number is the kind, and antonyms point at each other. Kind 1 slides the new content in
// leftwards over the old (outgoing 1), and its antonym 6 slides the old one off rightwards
// (outgoing 0) to show what lies beneath.
constexpr xon_kind k_kinds[13] = {
	{0, 0, 0, 0},
	{1, 0, 1, 6},
	{1, 1, 1, 5},
	{1, 3, 1, 8},
	{1, 2, 1, 7},
	{1, 0, 0, 2},
	{1, 1, 0, 1},
	{1, 3, 0, 4},
	{1, 2, 0, 3},
	{2, 0, 1, 10},
	{2, 1, 1, 9},
	{2, 3, 1, 12},
	{2, 2, 1, 11},
};

bool valid_kind(int kind) { return kind >= 0 && kind <= 12; }

void call_completion(gui_xon_completion fn, gui_xon_content content)
{
	// Nothing was replaced when both pointers are null, as with a transition into an empty
	// container, so the function is not called.
	if (fn && (content.first || content.second))
		fn(content);
}

} // namespace

xon_info_t create_xon_antonym(const xon_info_t& info)
{
	xon_info_t out = info;
	if (valid_kind(info.kind))
		out.kind = k_kinds[info.kind].antonym;
	return out;
}

void gui_xon_slide::calc_child_location(int child_index, float ratio, gui_widget*, const int* cb, int* out)
{
	std::copy(cb, cb + 4, out);
	if (child_index != 0)
		return;
	const float w = (float)(cb[2] - cb[0]), h = (float)(cb[3] - cb[1]);
	if (m_direction == 0 || m_direction == 1)
	{
		const float s = m_direction == 0 ? 1.0f : -1.0f;
		// With the old content at index 1, child 0 is the new one and starts a full width away;
		// otherwise child 0 is the old one and starts at home. For direction 0, width 200 and
		// ratio 0.25, the new one is still 150 to the right, while an old one has moved 50 to the
		// left.
		if (m_outgoing_idx)
		{
			const float d = (1.0f - ratio) * w * s;
			out[0] = (int)((float)cb[0] + d);
			out[2] = (int)((float)cb[2] + d);
		}
		else
		{
			const float d = w * ratio * s;
			out[0] = (int)((float)cb[0] - d);
			out[2] = (int)((float)cb[2] - d);
		}
	}
	else
	{
		const float s = m_direction == 2 ? 1.0f : -1.0f;
		if (m_outgoing_idx)
		{
			const float d = (1.0f - ratio) * h * s;
			out[1] = (int)((float)cb[1] - d);
			out[3] = (int)((float)cb[3] - d);
		}
		else
		{
			const float d = h * ratio * s;
			out[1] = (int)((float)cb[1] + d);
			out[3] = (int)((float)cb[3] + d);
		}
	}
}

void gui_xon_push::calc_child_location(int child_index, float ratio, gui_widget*, const int* cb, int* out)
{
	std::copy(cb, cb + 4, out);
	// The two offsets always differ by the full width or height, so the contents stay edge to
	// edge. For direction 0, width 200 and ratio 0.25, the old one lies 50 to the left and the new
	// one 150 to the right.
	const float w = (float)(cb[2] - cb[0]), h = (float)(cb[3] - cb[1]);
	if (m_direction == 0 || m_direction == 1)
	{
		const float s = m_direction == 0 ? -1.0f : 1.0f;
		if (child_index == 1)
		{
			const float d = w * ratio * s;
			out[0] = (int)((float)cb[0] + d);
			out[2] = (int)((float)cb[2] + d);
		}
		else
		{
			const float d = (1.0f - ratio) * w * s;
			out[0] = (int)((float)cb[0] - d);
			out[2] = (int)((float)cb[2] - d);
		}
	}
	else
	{
		const float s = m_direction == 2 ? 1.0f : -1.0f;
		if (child_index == 1)
		{
			const float d = h * ratio * s;
			out[1] = (int)((float)cb[1] + d);
			out[3] = (int)((float)cb[3] + d);
		}
		else
		{
			const float d = (1.0f - ratio) * h * s;
			out[1] = (int)((float)cb[1] - d);
			out[3] = (int)((float)cb[3] - d);
		}
	}
}

gui_transition_container::gui_transition_container(int id, gui_widget* parent)
	: gui_widget(id, parent, gui_wf_clips_children | gui_wf_flush_per_child | gui_wf_composites_children),
	  gui_timer(0.0f)
{
}

gui_transition_container::~gui_transition_container()
{
	// This must come while the children still exist, since each finalizer looks for its removed
	// widget among them.
	for (finalize_xon* f : m_finalizers)
		f->container_dying();
	delete m_strategy;
	m_strategy = nullptr;
	timer_stop();
}

gui_widget_controller* gui_transition_container::controller_of(gui_widget* w) const
{
	auto it = m_controllers.find(w);
	return it == m_controllers.end() ? nullptr : it->second;
}

void gui_transition_container::init_contents(gui_xon_content content)
{
	if (!content.first)
		return;
	m_controllers[content.first] = content.second;
	content.first->set_parent_front(this);
	if (content.second)
	{
		content.second->set_command_parent(this);
		set_latent_focus_to(content.second->get_default_focus_target());
	}
}

bool gui_transition_container::queue_xon(gui_xon_content content, const xon_info_t& info,
	gui_xon_completion completion)
{
	if (!valid_kind(info.kind) || !content.first)
		return false;
	m_queue.push_back({content, info, completion});
	if (!m_locked)
		apply_xon_queue();
	return true;
}

void gui_transition_container::unlock_xon()
{
	// The lock is still set here, so a request queued by a completion that halt() runs joins this
	// burst instead of starting an apply inside this one.
	apply_xon_queue();
	m_locked = false;
}

void gui_transition_container::apply_xon_queue()
{
	if (m_queue.empty())
		return;
	if (m_strategy)
		halt();
	// A completion belongs to the content its request replaces. For requests A, B and C, A's
	// completion gets the content now shown, B's gets A and C's gets B, although A and B never
	// appear. This follows halt(), which would otherwise run and clear these entries with the old
	// transition.
	for (size_t i = 0; i + 1 < m_queue.size(); ++i)
		if (m_queue[i + 1].completion)
			m_pending.push_back({m_queue[i].content, m_queue[i + 1].completion});
	const transition_req last = m_queue.back();
	const gui_xon_completion first_completion = m_queue.front().completion;
	const xon_kind& kind = k_kinds[last.info.kind];
	if (kind.strategy == 0)
	{
		// A cut with nothing shown only installs the new content.
		gui_widget* old = get_nth_child(0);
		gui_widget_controller* old_c = nullptr;
		if (old)
		{
			old_c = controller_of(old);
			m_controllers.erase(old);
			old->set_parent(nullptr);
		}
		if (old || !m_pending.empty())
			queue_finalize({old, old_c}, first_completion);
		m_pending.clear();
		m_controllers[last.content.first] = last.content.second;
		last.content.first->set_parent(this);
	}
	else
	{
		if (kind.strategy == 1)
			m_strategy = new gui_xon_slide(kind.direction, kind.outgoing != 0);
		else
			m_strategy = new gui_xon_push(kind.direction);
		m_outgoing_completion = first_completion;
		m_outgoing_idx = m_strategy->get_outgoing_idx();
		m_start = (float)ytim.real_time;
		m_end = m_start + last.info.duration;
		// A fallback for when repacks do not carry the transition to its end: 0.4 seconds of
		// animation are halted after 0.6.
		set_interval(1.5f * last.info.duration);
		// The timer of an earlier transition that ended by repack may still run: restart it, or
		// its old start would halt this one early.
		timer_stop();
		timer_start();
		m_controllers[last.content.first] = last.content.second;
		// The new widget must land on the index that is not outgoing: in front it pushes the old
		// one to index 1, otherwise the old one stays at 0.
		if (m_outgoing_idx == 1)
			last.content.first->set_parent_front(this);
		else
			last.content.first->set_parent(this);
	}
	if (last.content.second)
	{
		last.content.second->set_command_parent(this);
		move_my_focus_to(last.content.second);
	}
	else
		move_my_focus_to(last.content.first);
	m_queue.clear();
	inval_repack(gui_repack_all);
}

void gui_transition_container::finish_outgoing(bool now)
{
	gui_widget* old = m_outgoing_idx >= 0 ? get_nth_child(m_outgoing_idx) : nullptr;
	gui_widget_controller* old_c = controller_of(old);
	// halt() detaches and notifies here. repack() takes the other path, so the child list does not
	// change and no completion runs during layout.
	if (now)
	{
		if (old)
			old->set_parent(nullptr);
		if (old_c)
			old_c->set_command_parent(nullptr);
		else if (old)
			old->set_command_parent(nullptr);
		call_completion(m_outgoing_completion, {old, old_c});
		for (auto& [content, fn] : m_pending)
			call_completion(fn, content);
	}
	else
		queue_finalize({old, old_c}, m_outgoing_completion);
	// Only the pointer's value is used as the key, so this holds even if a completion has deleted
	// the widget.
	m_controllers.erase(old);
	delete m_strategy;
	m_strategy = nullptr;
	m_outgoing_completion = nullptr;
	m_pending.clear();
	m_outgoing_idx = -1;
	m_start = m_end = -1.0f;
}

void gui_transition_container::queue_finalize(gui_xon_content removed, gui_xon_completion completion)
{
	m_finalizers.push_back(new finalize_xon(this, removed, completion, m_pending));
}

void gui_transition_container::halt()
{
	if (!m_strategy)
		return;
	finish_outgoing(true);
}

gui_xon_content gui_transition_container::get_child()
{
	const int idx = m_strategy ? 1 - m_outgoing_idx : 0;
	gui_widget* w = get_nth_child(idx);
	if (!w)
		return {nullptr, nullptr};
	return {w, controller_of(w)};
}

float gui_transition_container::get_xon_ratio() const
{
	// Equal times, from a zero duration or with nothing running, would divide by zero below.
	// Otherwise a start of 10 and an end of 10.5 give 0.4 at 10.2.
	if (m_start == m_end)
		return 0.5f;
	const float now = (float)ytim.real_time;
	const float r = (now - m_start) * (1.0f / (m_end - m_start)) + 0.0f;
	return std::clamp(r, 0.0f, 1.0f);
}

bool gui_transition_container::finished() const { return !m_strategy || ytim.real_time >= (double)m_end; }

void gui_transition_container::timer_fired()
{
	// Stopped first, because applying the queue may start the timer again for the next transition.
	timer_stop();
	halt();
	apply_xon_queue();
}

bool gui_transition_container::can_take_focus()
{
	if (count_children() == 0)
		return false;
	const gui_xon_content c = get_child();
	if (c.second)
		return c.second->can_take_focus();
	return c.first && c.first->can_take_focus();
}

int gui_transition_container::get_all_click_eligible_widgets_recursive(float x, float y, int button, int clicks,
	std::vector<gui_widget*>& out)
{
	if (get_opacity() <= 0.0f)
		return 0;
	int b[4];
	get_bounds(b);
	const int ix = (int)x, iy = (int)y;
	if (ix < b[0] || ix > b[2] || iy < b[1] || iy > b[3])
		return 0;
	int sum = 0;
	for (int i = 0; i < count_children(); ++i)
	{
		if (m_strategy && i == m_outgoing_idx)
			continue;
		const int n = get_nth_child(i)->get_all_click_eligible_widgets_recursive(x, y, button, clicks, out);
		// A negative count from a child ends the search and is passed up, without this container
		// being added.
		if (n < 0)
			return n;
		sum += n;
	}
	out.push_back(this);
	return sum + 1;
}

bool gui_transition_container::want_composite_child(int index, gui_widget*, const int*)
{
	return m_strategy ? m_strategy->want_composite_child(get_xon_ratio(), index) : true;
}

void gui_transition_container::pre_composite_child(OGL_draw_context*, int index, gui_widget* child, const int* cb)
{
	if (!m_strategy)
		return;
	int b[4];
	get_bounds(b);
	m_strategy->pre_composite_child(get_xon_ratio(), b, index, child, cb);
}

void gui_transition_container::post_composite_child(OGL_draw_context*, int index, gui_widget* child, const int* cb)
{
	if (!m_strategy)
		return;
	int b[4];
	get_bounds(b);
	m_strategy->post_composite_child(get_xon_ratio(), b, index, child, cb);
}

void gui_transition_container::repack()
{
	int b[4];
	get_bounds(b);
	if (!m_strategy)
	{
		if (gui_widget* c = get_nth_child(0))
			c->set_bounds(b);
		return;
	}
	// Read once, so that the placement and the end test agree: when the transition finishes, the
	// new content has already been placed at ratio 1.
	const float ratio = get_xon_ratio();
	for (int i = 0; i < count_children(); ++i)
	{
		gui_widget* c = get_nth_child(i);
		int out[4];
		m_strategy->calc_child_location(i, ratio, c, b, out);
		c->set_bounds(out);
	}
	if (ratio < 1.0f)
		inval_repack(gui_repack_self | gui_repack_min_width | gui_repack_min_height);
	else
		finish_outgoing(false);
}

void gui_transition_container::blend_minimum(int a, int b, int& out) const
{
	// The minimum moves with the animation: from 100 to 300 at ratio 0.25 it is 150. A child that
	// is not there counts as 0.
	const float v = (float)a + (float)(b - a) * get_xon_ratio();
	out = (int)std::clamp(v, (float)std::min(a, b), (float)std::max(a, b));
}

void gui_transition_container::minimum_width(int& out)
{
	out = 0;
	if (!m_strategy)
	{
		if (gui_widget* c = get_nth_child(0))
			c->get_minimum_width(out);
		return;
	}
	int a = 0, b = 0;
	if (gui_widget* o = get_nth_child(m_outgoing_idx))
		o->get_minimum_width(a);
	if (gui_widget* n = get_nth_child(1 - m_outgoing_idx))
		n->get_minimum_width(b);
	blend_minimum(a, b, out);
}

void gui_transition_container::minimum_height(int width, int& out)
{
	out = 0;
	if (!m_strategy)
	{
		if (gui_widget* c = get_nth_child(0))
			c->get_minimum_height(width, out);
		return;
	}
	int a = 0, b = 0;
	if (gui_widget* o = get_nth_child(m_outgoing_idx))
		o->get_minimum_height(width, a);
	if (gui_widget* n = get_nth_child(1 - m_outgoing_idx))
		n->get_minimum_height(width, b);
	blend_minimum(a, b, out);
}

void finalize_xon::container_dying()
{
	// After a cut the widget is no longer a child, so its pointer is kept and the completion still
	// receives it.
	for (int i = 0; i < m_owner->count_children(); ++i)
		if (m_owner->get_nth_child(i) == m_removed.first)
			m_removed.first = nullptr;
	m_owner = nullptr;
}

finalize_xon::~finalize_xon()
{
	// Otherwise the container's destructor would call into a deleted object.
	if (m_owner)
		std::erase(m_owner->m_finalizers, this);
}

void finalize_xon::do_deferred_work()
{
	if (m_removed.first)
		m_removed.first->set_parent(nullptr);
	if (m_removed.second)
		m_removed.second->set_command_parent(nullptr);
	else if (m_removed.first)
		m_removed.first->set_command_parent(nullptr);
	call_completion(m_completion, m_removed);
	for (auto& [content, fn] : m_pending)
		call_completion(fn, content);
}
