// Copies of a mip range and layer range of a texture into a new texture.
#include <algorithm>
#include <bit>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_storage.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/gfx/gfx_transfer.h"

namespace {

// A plain cube does not count as an array here, so the copy descriptor gives it a layer count of
// 1.
bool is_array_type(gfx_texture_type type)
{
	return type == gfx_texture_type_2d_array || type == gfx_texture_type_2d_array_msaa ||
		   type == gfx_texture_type_cube_array;
}

// Extent of v at k levels down, at least 1: 5 gives 2 at level 1 and 1 at level 3. The remainder
// keeps the shift below 32, beyond which C++ leaves it undefined.
int32_t shifted(int32_t v, uint32_t k) { return std::max(int32_t(uint32_t(v) >> (k % 32)), int32_t(1)); }

}  // namespace

gfx_texture_desc gfx_texture_factory::build_descriptor_for_copy(const gfx_texture* texture,
	const gfx_texture_copy_descriptor& copy) const
{
	gfx_texture_desc desc = texture->get_desc();
	if (copy.base_mip != 0)
	{
		// Level 0 of the copy has the size of base_mip in the source: 1024 x 512 with base_mip 2
		// becomes 256 x 128.
		desc.width = shifted(desc.width, copy.base_mip);
		desc.height = shifted(desc.height, copy.base_mip);
		desc.depth = shifted(desc.depth, copy.base_mip);
	}
	if (!copy.keep_mips)
		desc.mipmapped = 0;
	// layer_end is exclusive, so first_layer 2 and layer_end 5 ask for 3 layers, capped at what
	// the source has.
	if (is_array_type(desc.type))
		desc.layers = std::min(uint32_t(copy.layer_end - copy.first_layer), desc.layers);
	else
		desc.layers = 1;
	return desc;
}

// Creates the target at once but leaves the copy to a continuation that runs when the target
// becomes ready, so the copy may still be pending when the handle is returned.
gfx_object_handle<gfx_texture> gfx_texture_factory::create_copy_of_texture(gfx_texture* texture,
	const gfx_texture_copy_descriptor& copy)
{
	// The factory must also be a logical device, which supplies the storage provider and the
	// transfer coordinator.
	auto* device = dynamic_cast<gfx_logical_device*>(this);
	GFX_ASSERT(device != nullptr);
	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	const gfx_texture_desc desc = build_descriptor_for_copy(texture, copy);
	gfx_object_handle<gfx_texture> result =
		create_texture_with_desc(desc, texture->get_sampler_desc(), texture->get_name(), provider.get(), false);

	// Regions never address layers that either texture lacks.
	const uint32_t source_layers = texture->get_desc().layers;
	// The comparison stops the unsigned subtraction from wrapping: first_layer 6 in a 4-layer
	// source gives 0.
	const uint32_t available = source_layers > copy.first_layer ? source_layers - copy.first_layer : 0;
	// With 4 source layers, first_layer 3 and layer_end 6, the request is 3 but only 1 is
	// available, so 1 is copied.
	const uint32_t layer_count =
		std::min({uint32_t(copy.layer_end - copy.first_layer), desc.layers, available});

	// These handles are captured by value and keep both textures alive until the continuation has
	// run.
	gfx_object_handle<gfx_texture> source(texture);
	gfx_object_handle<gfx_texture> target = result;
	gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
	result->add_continuation(UTL_make_continuation(ctx_inline, [source, target, coordinator, copy, layer_count]() mutable {
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* encoder) {
			const gfx_texture_desc& d = target->get_desc();
			uint32_t levels = 1;
			// Counts the full chain down to a single texel from the largest extent: 256 x 64 gives
			// 9 levels.
			if (copy.keep_mips)
				levels = uint32_t(std::bit_width(uint32_t(std::max({d.width, d.height, d.depth, int32_t(1)}))));
			std::vector<gfx_image_copy> regions(levels);
			for (uint32_t k = 0; k < levels; ++k)
			{
				gfx_image_copy& r = regions[k];
				// Only the source level is offset by base_mip; the target's chain starts at 0.
				r.src_mip = int32_t(copy.base_mip + k);
				r.src_layer = int32_t(copy.first_layer);
				r.dst_mip = int32_t(k);
				r.dst_layer = 0;
				r.layer_count = int32_t(layer_count);
				// The target's extents already include the base_mip reduction, so they are shifted
				// by k alone.
				r.width = shifted(d.width, k);
				r.height = shifted(d.height, k);
				r.depth = shifted(d.depth, k);
			}
			encoder->copy_image_to_texture(source.get(), target.get(), regions);
			encoder->add_dependency(source.get());
			encoder->add_dependency(target.get());
		});
		// Drops the references once encoding is done instead of when the continuation is
		// destroyed, which is why the lambda is mutable.
		source.reset();
		target.reset();
	}));
	provider->commit();
	provider.reset();
	return result;
}
