/*
 * Exercises the encoder that records transfer work and the coordinator that chooses where such
 * work goes. The encoder keeps its dependencies alive until it is destroyed, and the coordinator
 * hands an encoder to a callback and files the work in a pipe or on a command buffer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gfx/gfx_queue.h"
#include "core/gfx/gfx_transfer.h"
#include "kit/gfx_fake.h"

namespace {

// Writes its name to the log on destruction. The log is held by reference, so it must be declared
// before any object or encoder that may outlive the others.
class noted : public gfx_object
{
public:
	noted(std::vector<std::string>& log, const char* name) : gfx_object(name), m_log(log) {}
	~noted() override { m_log.push_back(get_name()); }

private:
	std::vector<std::string>& m_log;
};

} // namespace

TEST(GfxTransferEncoder, ReleasesDependenciesNewestFirst)
{
	std::vector<std::string> deleted;
	auto kept = make_handle<noted>(deleted, "kept");
	auto* first = new noted(deleted, "first");
	auto* second = new noted(deleted, "second");
	{
		skv_test::fake_transfer_encoder encoder;
		encoder.add_dependency(first);
		encoder.add_dependency(kept.get());
		encoder.add_dependency(second);
		// Gives up the references from new, so the encoder's own are the last ones.
		first->release();
		second->release();
		EXPECT_TRUE(deleted.empty());
		EXPECT_EQ(kept->get_ref_count(), 2);
	}
	// Only the encoder held the first and the second.
	EXPECT_EQ(deleted, (std::vector<std::string>{"second", "first"}));
	EXPECT_EQ(kept->get_ref_count(), 1);
}

TEST(GfxTransferCoordinator, PipesAndCommandBuffers)
{
	skv_test::fake_transfer_coordinator coordinator;  // no transfer queue
	auto staging = coordinator.create_transfer_buffer(gfx_buffer_usage_storage, gfx_transfer_upload, 64, "staging");
	EXPECT_EQ(staging->m_size, 64u);
	EXPECT_EQ(staging->m_region, gfx_memory_region_host);
	// Writing the last of the 64 bytes shows that the whole buffer can be reached by the CPU.
	static_cast<uint8_t*>(staging->get_data_internal(0))[63] = 7;

	int calls = 0;
	coordinator.encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* e) {
		++calls;
		e->fill_buffer(staging->fetch_ref(), 0);
	});
	// Without a transfer queue the work falls back to the root pipe.
	EXPECT_EQ(coordinator.root_pipe.size(), 1u);
	EXPECT_TRUE(coordinator.transfer_pipe.empty());
	// With this request the callback does not run at all, so calls stays at 1.
	coordinator.encode_transfers(2, [&](gfx_transfer_encoder*) { ++calls; });
	EXPECT_EQ(calls, 1);
	EXPECT_TRUE(coordinator.has_work());
	coordinator.flush();
	EXPECT_FALSE(coordinator.has_work());
	coordinator.complete();

	skv_test::fake_transfer_coordinator with_queue(nullptr, true);
	with_queue.encode_transfers(gfx_transfer_execution_transfer_queue, [](gfx_transfer_encoder*) {});
	EXPECT_EQ(with_queue.transfer_pipe.size(), 1u);

	// On a command buffer: visible as soon as the call returns, done once submitted.
	gfx_queue queue(gfx_queue_class_generic);
	skv_test::fake_command_buffer cb(&queue);
	bool visible = false, done = false;
	coordinator.encode_transfers(&cb, [&](gfx_transfer_encoder* e) {
		e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { visible = true; }));
		e->add_continuation(UTL_make_continuation(ctx_inline, [&] { done = true; }));
		EXPECT_FALSE(visible);
	});
	EXPECT_TRUE(visible);
	EXPECT_FALSE(done);
	cb.submit();
	EXPECT_TRUE(done);
}
