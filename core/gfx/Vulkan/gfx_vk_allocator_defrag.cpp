// Defragmentation of the block allocator: moves live allocations into fuller blocks or
// lower offsets so that whole blocks fall empty and go back to the driver. The caller
// copies the bytes; this side only reserves destinations and swaps places afterwards.
#include <algorithm>

#include "core/gfx/Vulkan/gfx_vk_allocator_impl.h"

namespace gfx_vk_alloc {

namespace {

defrag_context& as_context(VmaDefragmentationContext c) { return *static_cast<defrag_context*>(c); }

size_t rank_of(const defrag_context& ctx, const block* b)
{
	auto it = ctx.m_rank.find(b->m_id);
	// Blocks made after the start are the last place anything should stay.
	return it == ctx.m_rank.end() ? SIZE_MAX : it->second;
}

} // namespace

VkResult block_allocator::begin_defragmentation(const VmaDefragmentationInfo& info, VmaDefragmentationContext* out)
{
	*out = VK_NULL_HANDLE;
	std::lock_guard lock(m_mutex);
	auto ctx = std::make_unique<defrag_context>();
	ctx->m_info = info;
	ctx->m_forced = m_force_moves;
	if (info.pool) {
		auto* p = static_cast<pool*>(info.pool);
		// Linear pools are freed wholesale, never compacted.
		if (p->m_vector.m_linear)
			return VK_ERROR_FEATURE_NOT_PRESENT;
		ctx->m_vectors.push_back(&p->m_vector);
	} else {
		for (uint32_t t = 0; t < m_memory.memoryTypeCount; ++t)
			ctx->m_vectors.push_back(&m_default[t]);
	}
	// The order of destinations is fixed for the whole run, so every move goes to a
	// fuller block or a lower offset and the run ends.
	for (block_vector* v : ctx->m_vectors) {
		std::vector<block*> blocks;
		for (auto& b : v->m_blocks)
			blocks.push_back(b.get());
		std::stable_sort(blocks.begin(), blocks.end(),
			[](const block* a, const block* b) { return a->m_reserved_bytes > b->m_reserved_bytes; });
		for (size_t i = 0; i < blocks.size(); ++i)
			ctx->m_rank[blocks[i]->m_id] = i;
	}
	m_defrag_contexts.insert(ctx.get());
	*out = ctx.release();
	return VK_SUCCESS;
}

void block_allocator::drop_pending_moves(allocation* a)
{
	// A free may come from any thread while a pass is open (deferred frees run on pool
	// workers). Its move is neutralised in place: the caller sees a null source and skips
	// it, and the end of the pass gives the reserved destination back. The destination
	// stays reserved until then, as a copy into it may already be on its way.
	for (defrag_context* ctx : m_defrag_contexts) {
		for (VmaDefragmentationMove& move : ctx->m_moves)
			if (move.srcAllocation == a) {
				move.srcAllocation = VK_NULL_HANDLE;
				move.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE;
			}
		// A later allocation may get the same address; it must not inherit these marks.
		ctx->m_ignored.erase(a);
		ctx->m_moved.erase(a);
	}
}

bool block_allocator::defrag_find_destination(defrag_context& ctx, block_vector& v, allocation* a, allocation** dst)
{
	if (ctx.m_forced) {
		for (auto& b : v.m_blocks)
			if (b.get() != a->m_block && place_in_block(*b, a->m_size, a->m_alignment, a->m_persistent, VK_WHOLE_SIZE, dst))
				return true;
		block* fresh = nullptr;
		if (create_block(v, a->m_block->m_size, false, &fresh) != VK_SUCCESS)
			return false;
		if (place_in_block(*fresh, a->m_size, a->m_alignment, a->m_persistent, VK_WHOLE_SIZE, dst))
			return true;
		free_block(v, fresh);
		return false;
	}
	const size_t source_rank = rank_of(ctx, a->m_block);
	std::vector<block*> fuller;
	for (auto& b : v.m_blocks)
		if (b.get() != a->m_block && rank_of(ctx, b.get()) < source_rank)
			fuller.push_back(b.get());
	std::sort(fuller.begin(), fuller.end(),
		[&](const block* x, const block* y) { return rank_of(ctx, x) < rank_of(ctx, y); });
	for (block* b : fuller)
		if (place_in_block(*b, a->m_size, a->m_alignment, a->m_persistent, VK_WHOLE_SIZE, dst))
			return true;
	return place_in_block(*a->m_block, a->m_size, a->m_alignment, a->m_persistent, a->m_offset, dst);
}

VkResult block_allocator::begin_defragmentation_pass(VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pass)
{
	std::lock_guard lock(m_mutex);
	defrag_context& ctx = as_context(context);
	ctx.m_moves.clear();
	pass->moveCount = 0;
	pass->pMoves = nullptr;
	if (ctx.m_info.pfnBreakCallback && ctx.m_info.pfnBreakCallback(ctx.m_info.pBreakCallbackUserData))
		return VK_SUCCESS;
	const size_t max_moves = ctx.m_info.maxAllocationsPerPass ? ctx.m_info.maxAllocationsPerPass : SIZE_MAX;
	VkDeviceSize bytes = 0;

	for (block_vector* v : ctx.m_vectors) {
		if (v->m_linear)
			continue;
		// Sources: the emptiest blocks first, from their ends.
		std::vector<block*> blocks;
		for (auto& b : v->m_blocks)
			blocks.push_back(b.get());
		std::stable_sort(blocks.begin(), blocks.end(),
			[&](const block* x, const block* y) { return rank_of(ctx, x) > rank_of(ctx, y); });
		std::vector<allocation*> sources;
		for (block* b : blocks)
			for (auto it = b->m_used.rbegin(); it != b->m_used.rend(); ++it)
				sources.push_back(it->second);

		for (allocation* a : sources) {
			if (ctx.m_moves.size() >= max_moves)
				break;
			if (a->m_temporary || ctx.m_ignored.count(a) || (ctx.m_forced && ctx.m_moved.count(a)))
				continue;
			if (ctx.m_info.maxBytesPerPass && bytes + a->m_size > ctx.m_info.maxBytesPerPass)
				continue;
			allocation* dst = nullptr;
			if (!defrag_find_destination(ctx, *v, a, &dst))
				continue;
			dst->m_temporary = true;
			ctx.m_moves.push_back({VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY, a, dst});
			bytes += a->m_size;
		}
	}
	if (ctx.m_moves.empty())
		return VK_SUCCESS;
	pass->moveCount = uint32_t(ctx.m_moves.size());
	pass->pMoves = ctx.m_moves.data();
	return VK_INCOMPLETE;
}

VkResult block_allocator::end_defragmentation_pass(VmaDefragmentationContext context,
	VmaDefragmentationPassMoveInfo* pass)
{
	std::lock_guard lock(m_mutex);
	defrag_context& ctx = as_context(context);
	const bool had_moves = !ctx.m_moves.empty();
	for (VmaDefragmentationMove& move : ctx.m_moves) {
		auto* src = static_cast<allocation*>(move.srcAllocation);
		auto* dst = static_cast<allocation*>(move.dstTmpAllocation);
		if (!src) {
			// The source was freed during the pass, whatever the caller wrote since.
			release(dst, true);
			continue;
		}
		switch (move.operation) {
		case VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY: {
			block_vector& v = *src->m_vector;
			block& old = *src->m_block;
			old.give(v.m_linear, src->m_offset, src->m_reserved);
			old.m_used.erase(src->m_offset);
			old.m_allocated_bytes -= src->m_size;
			if (src->m_persistent)
				unmap_block(old);
			add_stats(src->m_type, 0, 0, 0 - src->m_size, -1);
			// The source handle now denotes the destination's place.
			dst->m_block->m_used[dst->m_offset] = src;
			src->m_block = dst->m_block;
			src->m_offset = dst->m_offset;
			src->m_reserved = dst->m_reserved;
			delete dst;
			ctx.m_moved.insert(src);
			ctx.m_stats.bytesMoved += src->m_size;
			++ctx.m_stats.allocationsMoved;
			break;
		}
		case VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE:
			release(dst, true);
			ctx.m_ignored.insert(src);
			break;
		case VMA_DEFRAGMENTATION_MOVE_OPERATION_DESTROY:
			release(dst, true);
			ctx.m_ignored.erase(src);
			ctx.m_moved.erase(src);
			release(src, true);
			break;
		}
	}
	ctx.m_moves.clear();
	pass->moveCount = 0;
	pass->pMoves = nullptr;
	for (block_vector* v : ctx.m_vectors) {
		VkDeviceSize bytes_before = 0, bytes_after = 0;
		for (auto& b : v->m_blocks)
			bytes_before += b->m_size;
		const size_t blocks_before = v->m_blocks.size();
		free_empty_blocks(*v);
		for (auto& b : v->m_blocks)
			bytes_after += b->m_size;
		ctx.m_stats.deviceMemoryBlocksFreed += uint32_t(blocks_before - v->m_blocks.size());
		ctx.m_stats.bytesFreed += bytes_before - bytes_after;
	}
	return had_moves ? VK_INCOMPLETE : VK_SUCCESS;
}

void block_allocator::end_defragmentation(VmaDefragmentationContext context, VmaDefragmentationStats* stats)
{
	if (!context)
		return;
	{
		std::lock_guard lock(m_mutex);
		defrag_context& ctx = as_context(context);
		// A pass left open keeps everything where it was.
		for (VmaDefragmentationMove& move : ctx.m_moves)
			release(static_cast<allocation*>(move.dstTmpAllocation), true);
		ctx.m_moves.clear();
		for (block_vector* v : ctx.m_vectors)
			free_empty_blocks(*v);
		if (stats)
			*stats = ctx.m_stats;
		m_defrag_contexts.erase(&ctx);
	}
	delete context;
}

} // namespace gfx_vk_alloc
