/*
 * Collects objects that need storage and packs transient ones into shared memory blocks. A
 * description hands out tags and records phase ranges; the placement then groups its objects into
 * pools by memory type, gives each an offset at which no object alive at the same time overlaps
 * it, and cuts pools that exceed the size limit. Each resulting block goes to the caller's
 * allocate function, and the view is signalled once every block is done. Tags tie it together:
 * they index both the description's objects and the view's descriptors, so objects may be
 * reordered freely in between.
 */
#include "core/gfx/gfx_storage.h"

#include <algorithm>
#include <bit>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_framebuffer_attachment.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_texture.h"

unsigned gfx_aliasing_storage_view_desc::add_texture(const gfx_texture_desc& desc,
	const gfx_sampler_desc& sampler_desc, std::string_view object_name)
{
	object o;
	o.is_texture = true;
	o.name = object_name;
	o.texture_desc = desc;
	o.sampler_desc = sampler_desc;
	// The tag is read before the push, so it equals the index the object is about to get.
	o.tag = uint32_t(m_objects.size());
	m_objects.push_back(std::move(o));
	return m_objects.back().tag;
}

unsigned gfx_aliasing_storage_view_desc::add_buffer(uint64_t size, gfx_buffer_usage usage, std::string_view object_name)
{
	object o;
	o.name = object_name;
	o.buffer_size = size;
	o.buffer_usage = usage;
	o.tag = uint32_t(m_objects.size());
	m_objects.push_back(std::move(o));
	return m_objects.back().tag;
}

// The range can be set only once per object, and both ends are included.
void gfx_aliasing_storage_view_desc::set_object_phase(unsigned tag, unsigned first_phase, unsigned last_phase)
{
	GFX_ASSERT(last_phase >= first_phase);
	GFX_ASSERT_MSG(m_objects.size() > tag, "Tag is out of bounds");
	GFX_ASSERT_MSG(!m_objects[tag].range.is_valid(), "Only one phase range is currently supported");
	// Stored as a start and a count: phases 2 to 4 become first 2, count 3.
	m_objects[tag].range = gfx_phase_range{first_phase, last_phase - first_phase + 1};
}

void gfx_aliasing_storage_view_desc::set_object_phase(unsigned tag, unsigned phase)
{
	GFX_ASSERT_MSG(m_objects.size() > tag, "Tag is out of bounds");
	GFX_ASSERT_MSG(!m_objects[tag].range.is_valid(), "Only one phase range is currently supported");
	m_objects[tag].range = gfx_phase_range{phase, 1};
}

gfx_storage_provider::gfx_storage_provider(gfx_logical_device* device)
	: gfx_object("storage provider"), m_device(device)
{
}

// Attachments are not checked, so they may still be listed here; the other three lists must have
// been emptied.
gfx_storage_provider::~gfx_storage_provider()
{
	GFX_ASSERT_MSG(m_framebuffers.empty(), "Framebuffers not empty. Did you forget to call commit()?");
	GFX_ASSERT_MSG(m_textures.empty(), "Textures not empty. Did you forget to call commit()?");
	GFX_ASSERT_MSG(m_aliasing_storage.empty(), "Aliasing allocations not empty. Did you forget to call commit()");
}

// The framebuffer is held by a handle and listed even if none of its attachments is needed.
// Attachments are plain pointers in a set, so one shared by several framebuffers is listed once.
void gfx_storage_provider::add_framebuffer(gfx_framebuffer* framebuffer)
{
	m_framebuffers.emplace_back(framebuffer);
	for (int i = 0; i < int(gfx_max_color_attachments); ++i)
	{
		for (gfx_framebuffer_attachment* a : {framebuffer->get_texture_object_for_color_layer(i),
				 framebuffer->get_unresolved_object_for_color_layer(i)})
		{
			if (a && need_attachment(a))
				m_attachments.insert(a);
		}
	}
	if (gfx_framebuffer_attachment* d = framebuffer->get_texture_object_for_depth_stencil())
		if (need_attachment(d))
			m_attachments.insert(d);
}

void gfx_storage_provider::add_texture(gfx_texture* texture, bool flag)
{
	if (need_texture(texture))
		m_textures.emplace_back(gfx_object_handle<gfx_texture>(texture), flag);
}

void gfx_storage_provider::add_aliasing_storage_view(gfx_aliasing_storage_view* view)
{
	if (need_aliasing_storage_view(view))
		m_aliasing_storage.emplace_back(view);
}

bool gfx_storage_provider::is_empty() const
{
	return m_framebuffers.empty() && m_textures.empty() && m_aliasing_storage.empty();
}

// Stricter than is_empty, which ignores attachments that are still listed.
bool gfx_storage_provider::empty() const { return is_empty() && m_attachments.empty(); }

// The tag is not checked against the bounds, and the descriptors exist only after
// calculate_object_placement has sized them.
gfx_object_handle<gfx_texture> gfx_aliasing_storage_view::get_texture(unsigned tag) const
{
	return m_descriptors[tag].texture;
}

gfx_aliasing_storage_view::gfx_aliasing_storage_view(gfx_logical_device* device, std::string_view name,
	const gfx_aliasing_storage_view_desc& desc)
	: gfx_memory_resource(device, name, nullptr, gfx_memory_region_device, gfx_memory_resource_buffer), m_desc(desc)
{
}

// Walks backwards by hand because a vector does not promise the order in which it destroys its
// elements.
gfx_aliasing_storage_view::~gfx_aliasing_storage_view()
{
	for (auto it = m_descriptors.rbegin(); it != m_descriptors.rend(); ++it)
	{
		it->buffer.reset();
		it->texture.reset();
	}
}

namespace {

typedef gfx_aliasing_storage_view::placed_object placed_object;

struct object_phase
{
	// Indices rather than pointers or copies, so an object alive in several phases is placed once
	// and then found placed in the others.
	std::vector<std::pair<size_t, uint64_t>> objects;  // index in the pool, size
	uint64_t total = 0;
};

// Objects that can live in the same memory. The bits are the memory types that all of its objects
// accept.
struct placement_pool
{
	uint32_t memory_type_bits = 0;
	std::vector<placed_object> objects;
	std::vector<object_phase> phases;
};

// An alignment of 0 or 1 leaves the value alone. For 100 and 64 it gives 163 / 64 * 64 = 128.
uint64_t round_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

// Places objects phase by phase, in the order the caller sorted them, each at the first offset
// tried without a clash. Take alignment 64 and A of 100 bytes in phases 0-1, B of 60 in 1-2, C of
// 50 in 2. Phase 1 is the fullest, so A goes to 0 and B, clashing with it, to 128. C shares no
// phase with A and ends before B starts, so it also goes to 0. The pool needs 188 bytes instead of
// 210.
void place_pool(placement_pool& pool, uint64_t granularity)
{
	for (const object_phase& phase : pool.phases)
	{
		for (const auto& entry : phase.objects)
		{
			placed_object& o = pool.objects[entry.first];
			// Already placed through a busier phase; moving it now could break the offsets chosen
			// around it.
			if (o.offset != ~uint64_t(0))
				continue;
			// The larger value satisfies both alignments only if one divides the other, as powers
			// of two do.
			const uint64_t a = std::max(o.requirements.alignment, granularity);
			uint64_t start = 0;
			for (;;)
			{
				uint64_t largest_end = 0;
				bool clash = false;
				for (const placed_object& other : pool.objects)
				{
					if (&other == &o || other.offset == ~uint64_t(0) || !other.range.overlaps(o.range))
						continue;
					// Ranges are half open, so an object may start exactly where another ends.
					if (other.offset < start + o.requirements.size && other.end() > start)
					{
						clash = true;
						largest_end = std::max(largest_end, other.end());
					}
				}
				if (!clash)
					break;
				// Jumps past everything that clashed at this offset. Since start grows on each
				// retry, the loop ends.
				start = round_up(largest_end, a);
			}
			o.offset = start;
		}
	}
	// Sorting invalidates the indices held in the phases, so it has to wait until all objects are
	// placed. The order by end is the one in which split_pool fills its blocks.
	std::stable_sort(pool.objects.begin(), pool.objects.end(),
		[](const placed_object& x, const placed_object& y) { return x.end() < y.end(); });
}

// Cuts a pool whose extent is above max_size into blocks of at most max_size.
void split_pool(placement_pool& pool, uint64_t max_size, std::vector<placement_pool>& out)
{
	struct chunk
	{
		// The span covered so far, in offsets of the uncut pool.
		uint64_t base, end;
		std::vector<placed_object> objects;
	};
	std::vector<chunk> chunks;
	// An object goes to a block that already covers it, else to one that can grow to include it,
	// else to a new one. With max_size 100 and objects at 0-60, 60-100 and 100-150, the first two
	// share a block and the third opens another. The caller has already checked that no single
	// object exceeds the limit.
	for (const placed_object& o : pool.objects)
	{
		chunk* target = nullptr;
		for (chunk& c : chunks)
			if (o.offset >= c.base && o.end() <= c.end)
			{
				target = &c;
				break;
			}
		if (!target)
			for (chunk& c : chunks)
				if (c.end - c.base < max_size && std::max(c.end, o.end()) - std::min(c.base, o.offset) <= max_size)
				{
					c.base = std::min(c.base, o.offset);
					c.end = std::max(c.end, o.end());
					target = &c;
					break;
				}
		if (!target)
		{
			chunks.push_back(chunk{o.offset, o.end(), {}});
			target = &chunks.back();
		}
		target->objects.push_back(o);
	}
	for (chunk& c : chunks)
	{
		placement_pool p;
		p.memory_type_bits = pool.memory_type_bits;
		// Shifting all objects of a block by the same base keeps their distances, so objects that
		// were apart stay apart.
		for (placed_object& o : c.objects)
			o.offset -= c.base;
		p.objects = std::move(c.objects);
		out.push_back(std::move(p));
	}
}

}  // namespace

void gfx_aliasing_storage_view::calculate_object_placement(const gfx_aliasing_storage_view_desc& desc,
	uint64_t max_size, allocate_function&& allocate)
{
	GFX_ASSERT_MSG(!desc.m_objects.empty(), "Trying to create an empty aliasing view");
	// An object without phases would make the phase lists below wrap.
	for (const auto& o : desc.m_objects)
		GFX_ASSERT_MSG(o.range.is_valid(), "Object %s of %s has no phase range", o.name.c_str(), desc.name.c_str());
	// Keeps the view alive until the group's continuation, which captures this, has run; the
	// matching release is there.
	retain();
	UTL_counted_handle<UTL_continuation_group> group = UTL_continuation_group::create();

	std::vector<placed_object> placed;
	uint32_t last_phase = 0;
	for (const auto& d : desc.m_objects)
	{
		placed_object o;
		o.is_texture = d.is_texture;
		o.texture_desc = d.texture_desc;
		o.sampler_desc = d.sampler_desc;
		o.buffer_size = d.buffer_size;
		o.buffer_usage = d.buffer_usage;
		o.name = d.name;
		o.range = d.range;
		o.tag = d.tag;
		o.requirements = d.is_texture ? m_device->calculate_texture_requirements(d.texture_desc)
									  : m_device->calculate_buffer_requirements(d.buffer_size, d.buffer_usage);
		last_phase = std::max(last_phase, d.range.last());
		placed.push_back(std::move(o));
	}

	std::vector<placement_pool> pools;
	for (placed_object& o : placed)
	{
		const uint32_t bits = o.requirements.memory_type_bits;
		placement_pool* target = nullptr;
		// Prefers a pool whose types the object accepts in full, since joining it narrows nothing.
		// With a pool of bits 0110, an object of 0111 joins as is, one of 0011 narrows the pool to
		// 0010, and one of 1000 then needs a new pool.
		for (placement_pool& p : pools)
			if ((p.memory_type_bits & bits) == p.memory_type_bits)
			{
				target = &p;
				break;
			}
		if (!target)
		{
			int best = 0;
			for (placement_pool& p : pools)
			{
				const int common = std::popcount(p.memory_type_bits & bits);
				// The strict comparison keeps the earliest pool on a tie and never picks one
				// without a common type.
				if (common > best)
				{
					best = common;
					target = &p;
				}
			}
			if (target)
				target->memory_type_bits &= bits;
		}
		if (!target)
		{
			pools.emplace_back();
			target = &pools.back();
			target->memory_type_bits = bits;
		}
		target->objects.push_back(std::move(o));
	}

	const uint64_t granularity = m_device->get_image_buffer_alignment();
	for (placement_pool& pool : pools)
	{
		// One entry per phase number up to the highest in use, so very large phase numbers cost
		// memory in every pool.
		pool.phases.resize(size_t(last_phase) + 1);
		for (size_t i = 0; i < pool.objects.size(); ++i)
		{
			const placed_object& o = pool.objects[i];
			for (uint32_t p = o.range.first; p <= o.range.last(); ++p)
			{
				pool.phases[p].objects.emplace_back(i, o.requirements.size);
				pool.phases[p].total += o.requirements.size;
			}
		}
		// Large objects first, then the fullest phases first, so the hardest to fit choose their
		// offsets while the pool is still empty. After the second sort, a position in phases is no
		// longer a phase number.
		for (object_phase& phase : pool.phases)
			std::stable_sort(phase.objects.begin(), phase.objects.end(),
				[](const auto& x, const auto& y) { return x.second > y.second; });
		std::stable_sort(pool.phases.begin(), pool.phases.end(),
			[](const object_phase& x, const object_phase& y) { return x.total > y.total; });
		place_pool(pool, granularity);
	}

	if (max_size != 0)
	{
		std::vector<placement_pool> fitted;
		for (placement_pool& pool : pools)
		{
			uint64_t extent = 0;
			for (const placed_object& object : pool.objects)
			{
				GFX_ASSERT(object.offset != (18446744073709551615UL));
				// Has to hold before splitting, because split_pool opens a block for any object
				// without checking its size.
				if (!(object.requirements.size <= max_size))
					__gfx_assert_handler("object.size <= max_size", __FILE__, __LINE__,
						"Can't place object %s because it's larger than the maximum allocation size", object.name.c_str());
				extent = std::max(extent, object.end());
			}
			if (extent > max_size)
				split_pool(pool, max_size, fitted);
			else
				fitted.push_back(std::move(pool));
		}
		pools = std::move(fitted);
	}

	m_descriptors.resize(desc.m_objects.size());
	uint64_t total = 0;
	for (placement_pool& pool : pools)
	{
		uint64_t size = 0, alignment = 0;
		for (const placed_object& o : pool.objects)
		{
			size = std::max(size, o.end());
			if (o.offset == 0)
				alignment = std::max(alignment, o.requirements.alignment);
			// Looked up by tag, because pooling and sorting have changed the order. Old handles
			// are dropped here, before allocate fills in new ones.
			object_descriptor& d = m_descriptors[o.tag];
			d.texture.reset();
			d.buffer.reset();
			d.range = o.range;
			d.offset = o.offset;
			d.size = o.requirements.size;
		}
		total += size;
		allocate(pool.objects, pool.memory_type_bits, alignment, size, group);
	}
	set_size(total);
	// The local group handle is still held here, so the group cannot finish before this
	// continuation is added, even if allocate completed at once. The release comes last because it
	// may destroy the view.
	group->add_continuation(UTL_make_continuation(ctx_inline, [this] {
		signal();
		release();
	}));
}

// A texture counts as newly live if its range holds the new phase but not the previous one. For a
// range of 2 to 4, going from 1 to 2 acts on it, and going from 2 to 3 does not. Buffers are
// passed over.
bool gfx_aliasing_storage_view::activate_phase(unsigned phase, gfx_command_buffer* cb)
{
	bool any = false;
	for (object_descriptor& d : m_descriptors)
	{
		if (d.texture && d.range.contains(phase) && !d.range.contains(m_active_phase))
		{
			d.texture->transfer_layout(cb, 7, false);
			any = true;
		}
	}
	// Updated only after the loop, which compares against the previous phase.
	m_active_phase = phase;
	return any;
}
