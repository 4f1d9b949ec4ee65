/*
 * Checks how queued compute tasks are recorded, either inline into the graphics command buffer or
 * into a batch of their own on the async compute queue. The tests queue a task, run its phase,
 * submit the graphics buffer and then wait for the task, reading the order of releases, acquires,
 * waits and signals from the fakes' sync_ops. Two timeline semaphores tie the queues together: a
 * batch may wait on the graphics one, and it signals the async one with a value that becomes the
 * task's work token. Misuse of that order ends the process, so it is tried in death tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/gfx/gfx_async_compute.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"
#include "core/ui/alert.h"
#include "kit/gfx_fake.h"

using skv_test::fake_command_buffer;
using skv_test::fake_device;
using sync_op = fake_command_buffer::sync_op;

namespace {

// Stand-ins for images: only their addresses are used.
int s_image_storage[4];
gfx_bindable_image* image(int i) { return reinterpret_cast<gfx_bindable_image*>(&s_image_storage[i]); }

// Uses the given images and records one dispatch whose x is its id.
class compute_task : public gfx_async_compute_task
{
public:
	// The parameters shadow the members, so std::move(images) empties the argument while the
	// member is the one being built.
	compute_task(uint32_t phase, uint32_t id, gfx_async_compute_images images = {})
		: gfx_async_compute_task(phase), id(id), images(std::move(images))
	{
	}
	gfx_async_compute_images collect_resources() override { return images; }
	gfx_async_compute_images encode_work(gfx_command_buffer* cb) override
	{
		// Stays null until the task is encoded; afterwards it tells whether the work went inline
		// or into a batch.
		encoded_on = cb;
		gfx_command_dispatch record{};
		record.opcode = gfx_op_dispatch;
		record.x = id;
		cb->encode_command(record, sizeof(record));
		return images;
	}

	uint32_t id;
	gfx_async_compute_images images;
	gfx_command_buffer* encoded_on = nullptr;
};

// A living device (with or without an async compute queue) current on this thread, and a
// graphics command buffer on its root queue.
struct executor_fixture
{
	explicit executor_fixture(bool async) : device(async), graphics(device.get_root_queue(), &device)
	{
		// Saved before it is replaced, so that the destructor can put it back and the thread isn't
		// left pointing at a destroyed device.
		previous = gfx_logical_device::get_tls_device();
		gfx_logical_device::set_tls_device(&device);
		device.come_to_life_once();
	}
	~executor_fixture() { gfx_logical_device::set_tls_device(previous); }

	// The graphics semaphore is null on a device made without an async queue, so the result can be
	// used only in fixtures built with true.
	skv_test::fake_timeline_semaphore* graphics_semaphore()
	{
		return static_cast<skv_test::fake_timeline_semaphore*>(device.get_graphics_semaphore());
	}
	skv_test::fake_timeline_semaphore* async_semaphore()
	{
		return static_cast<skv_test::fake_timeline_semaphore*>(device.get_async_semaphore());
	}
	// Valid once a batch has been made: back() on an empty vector is undefined, and inline runs
	// add no buffer.
	fake_command_buffer* last_async() { return device.command_buffers_made.back(); }

	// Must stay ahead of graphics, whose initializer uses the device's root queue and address;
	// members are built in declaration order.
	fake_device device;
	fake_command_buffer graphics;
	gfx_logical_device* previous;
};

// Death tests call this in the child, since the child's stderr is what EXPECT_DEATH matches.
void async_alerts_to_stderr()
{
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "ALERT %d: %s|%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str());
	});
}

} // namespace

TEST(GfxAsyncCompute, InlineWithoutAsyncQueueOrWhenDisabled)
{
	UTL_stat* disable = UTL_stat::find("gfx/disable_async_compute");
	ASSERT_NE(disable, nullptr);
	// First round: no async queue and the stat at 0. Second round: a queue exists but the stat is
	// 1. Either one alone must send the tasks inline.
	for (bool async_queue : {false, true})
	{
		executor_fixture f(async_queue);
		disable->m_value = async_queue ? 1.0f : 0.0f;
		compute_task a(1, 7), b(1, 8);
		f.device.queue_task(&a);
		f.device.queue_task(&b);
		f.device.run_tasks(1, &f.graphics, 0xFFFFFFFF);
		f.device.wait_for_task(&a, &f.graphics);  // nothing to wait for
		// The stat is found by name and outlives this fixture, so it goes back to 0 before
		// anything else can run with async compute turned off.
		disable->m_value = 0.0f;

		// Both tasks share a single compute pass instead of opening one each.
		EXPECT_EQ(f.graphics.opcodes(), (std::vector<uint8_t>{gfx_op_begin_compute_pass, gfx_op_dispatch,
											 gfx_op_dispatch, gfx_op_end_compute_pass}));
		EXPECT_STREQ(f.graphics.record<gfx_command_begin_compute_pass>(0).name.text, "Inlined compute");
		EXPECT_EQ(f.graphics.markers, (std::vector<std::string>{"push Inlined compute", "pop"}));
		EXPECT_FALSE(f.graphics.in_compute_pass());
		EXPECT_TRUE(f.graphics.sync_ops.empty());
		EXPECT_EQ(a.encoded_on, &f.graphics);
		EXPECT_FALSE(a.is_queued());
		EXPECT_FALSE(b.is_queued());
		EXPECT_TRUE(f.device.get_queued_tasks().empty());
		EXPECT_EQ(f.device.command_buffers_made.size(), 0u);
		EXPECT_EQ(f.device.get_graphics_semaphore() != nullptr, async_queue);
	}
}

TEST(GfxAsyncCompute, RunTasksTakesOnlyThePhaseAsked)
{
	executor_fixture f(false);
	compute_task first(1, 1), second(2, 2), third(2, 3);
	f.device.queue_task(&first);
	f.device.queue_task(&second);
	f.device.queue_task(&third);
	// The last argument caps how many tasks are taken: with 1, the third stays queued although its
	// phase matches.
	f.device.run_tasks(2, &f.graphics, 1);
	EXPECT_EQ(second.encoded_on, &f.graphics);
	EXPECT_EQ(third.encoded_on, nullptr);
	EXPECT_EQ(f.device.get_queued_tasks(), (std::vector<gfx_async_compute_task*>{&first, &third}));
	f.device.run_tasks(3, &f.graphics, 0xFFFFFFFF);	 // none of that phase: nothing recorded
	// The three records are the begin, dispatch and end of the one task that ran.
	EXPECT_EQ(f.graphics.records.size(), 3u);
}

TEST(GfxAsyncCompute, BatchWithImagesHandsThemOverBothWays)
{
	executor_fixture f(true);
	gfx_queue* root = f.device.get_root_queue();
	gfx_queue* async = f.device.get_async_compute_queue();
	EXPECT_EQ(f.graphics_semaphore()->get_name(), "Async Compute Graphics Semaphore");
	EXPECT_EQ(f.async_semaphore()->get_name(), "Async Compute Semaphore");

	compute_task task(3, 9, {image(0), image(1)});
	f.device.queue_task(&task);
	// -2 stands for queued but not yet run. Running the task replaces it with the async semaphore
	// value of its batch, and waiting for it leaves -1.
	EXPECT_EQ(task.get_work_token(), -2);
	f.async_semaphore()->m_value = 4;
	EXPECT_FALSE(f.device.has_finished_execution(&task)) << "not run yet, whatever the semaphore reads";
	f.async_semaphore()->m_value = 0;
	// The next batch signals one more than this, so the token expected below is 4 + 1 = 5.
	f.async_semaphore()->signalled = 4;	 // four batches ran before
	f.device.run_tasks(3, &f.graphics, 0xFFFFFFFF);

	// Each entry holds the kind of operation, its object, the other queue and a semaphore value.
	// The graphics buffer releases both images to the async queue before it signals 1, so that the
	// batch waiting for 1 finds them released.
	EXPECT_EQ(f.graphics.sync_ops, (std::vector<sync_op>{{'r', image(0), async, 0}, {'r', image(1), async, 0},
										{'s', f.graphics_semaphore(), nullptr, 1}}));
	fake_command_buffer* batch = f.last_async();
	EXPECT_EQ(batch->get_name(), "Async compute 3");
	EXPECT_EQ(batch->get_queue(), async);
	EXPECT_EQ(batch->get_state(), gfx_cb_ended);
	// The other half of the handover: wait for 1, acquire from the root queue, and after the work
	// release back to it before signalling 5. Signalling earlier would let a waiter acquire images
	// that are not released yet.
	EXPECT_EQ(batch->sync_ops,
		(std::vector<sync_op>{{'w', f.graphics_semaphore(), nullptr, 1}, {'a', image(0), root, 0},
			{'a', image(1), root, 0}, {'r', image(0), root, 0}, {'r', image(1), root, 0},
			{'s', f.async_semaphore(), nullptr, 5}}));
	EXPECT_EQ(batch->opcodes(),
		(std::vector<uint8_t>{gfx_op_begin_compute_pass, gfx_op_dispatch, gfx_op_end_compute_pass}));
	EXPECT_EQ(batch->markers, (std::vector<std::string>{"push Async compute 3", "pop"}));
	EXPECT_EQ(task.encoded_on, batch);
	EXPECT_EQ(f.device.get_active_command_buffer(), nullptr);
	EXPECT_EQ(task.get_work_token(), 5);
	// A task that has run still counts as queued until somebody waits for it, so it can't be
	// queued again before that.
	EXPECT_TRUE(task.is_queued());

	f.async_semaphore()->m_value = 4;
	EXPECT_FALSE(f.device.has_finished_execution(&task));
	f.async_semaphore()->m_value = 5;
	EXPECT_TRUE(f.device.has_finished_execution(&task));

	// The batch goes to the GPU only together with the graphics work that released its images.
	EXPECT_EQ(batch->submits, 0);
	// Token 5 is already handed out, but the highest token counts submitted batches, and none has
	// gone yet.
	EXPECT_EQ(f.device.get_highest_work_token(), gfx_async_compute_executor::k_no_work);
	f.graphics.submit();
	EXPECT_EQ(batch->submits, 1);
	EXPECT_EQ(f.device.get_highest_work_token(), 5u);
	f.device.synchronize_with_async_compute(&f.graphics);
	EXPECT_EQ(f.graphics.sync_ops.back(), (sync_op{'w', f.async_semaphore(), nullptr, 5}));

	// A second command buffer is needed, because the one that released the images isn't allowed to
	// wait for them.
	fake_command_buffer waiter(root, &f.device);
	f.device.wait_for_task(&task, &waiter);
	// The wait comes first, then the acquires that take the images back from the async queue.
	EXPECT_EQ(waiter.sync_ops, (std::vector<sync_op>{{'w', f.async_semaphore(), nullptr, 5},
								   {'a', image(0), async, 0}, {'a', image(1), async, 0}}));
	EXPECT_EQ(task.get_work_token(), -1);
	EXPECT_FALSE(task.is_queued());
	EXPECT_TRUE(f.device.get_work_batches().empty());
	waiter.submit();  // checks that the batch went first
}

TEST(GfxAsyncCompute, BatchWithoutImagesWaitsOnlyForAPendingGraphicsSignal)
{
	executor_fixture f(true);
	compute_task a(0, 1), b(0, 2), c(0, 3);
	f.device.queue_task(&a);
	f.device.run_tasks(0, &f.graphics, 0xFFFFFFFF);
	EXPECT_TRUE(f.graphics.sync_ops.empty());
	EXPECT_EQ(f.last_async()->sync_ops, (std::vector<sync_op>{{'s', f.async_semaphore(), nullptr, 1}}));

	fake_command_buffer presenting(f.device.get_root_queue(), &f.device);
	// Each call signals the graphics semaphore once more, to 1 and then 2. The next batch waits
	// just for 2, which on a timeline semaphore covers 1 as well.
	f.device.synchronize_with_command_buffer(&presenting);
	f.device.synchronize_with_command_buffer(&presenting);
	f.device.queue_task(&b);
	f.device.run_tasks(0, &f.graphics, 0xFFFFFFFF);
	EXPECT_EQ(f.last_async()->sync_ops, (std::vector<sync_op>{{'w', f.graphics_semaphore(), nullptr, 2},
											{'s', f.async_semaphore(), nullptr, 2}}));

	// The signal was used up by the batch before.
	f.device.queue_task(&c);
	f.device.run_tasks(0, &f.graphics, 0xFFFFFFFF);
	EXPECT_EQ(f.last_async()->sync_ops, (std::vector<sync_op>{{'s', f.async_semaphore(), nullptr, 3}}));

	// Waiting in the command buffer that released nothing is fine; the other tasks of a batch
	// are finished with it.
	f.graphics.submit();
	// One submit of the graphics buffer sent all three batches recorded against it.
	EXPECT_EQ(f.device.get_highest_work_token(), 3u);
	f.device.wait_for_task(&a, &f.graphics);
	f.device.wait_for_task(&b, &f.graphics);
	f.device.wait_for_task(&c, &f.graphics);
	EXPECT_EQ(f.device.get_work_batches().size(), 0u);
}

TEST(GfxAsyncComputeDeathTest, MisuseEndsTheProgram)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The batch waits for the graphics buffer's signal, so if that same buffer waited for the
	// batch, neither could finish.
	EXPECT_DEATH(
		{
			async_alerts_to_stderr();
			executor_fixture f(true);
			compute_task task(0, 1, {image(2)});
			f.device.queue_task(&task);
			f.device.run_tasks(0, &f.graphics, 0xFFFFFFFF);
			f.device.wait_for_task(&task, &f.graphics);
		},
		"ALERT 5: Command buffer releasing async work can't be the same as the one waiting for it! Split your work "
		"up\\|batch.releasing_command_buffer != command_buffer\n");
	// The task is queued but never run, so there is no batch to find.
	EXPECT_DEATH(
		{
			async_alerts_to_stderr();
			executor_fixture f(true);
			compute_task task(0, 1);
			f.device.queue_task(&task);
			f.device.wait_for_task(&task, &f.graphics);
		},
		"ALERT 5: gfx_abort called\\|Couldn't find the work batch for the async compute task\n");
	EXPECT_DEATH(
		{
			async_alerts_to_stderr();
			executor_fixture f(true);
			compute_task task(0, 1);
			f.device.queue_task(&task);
			f.device.queue_task(&task);
		},
		"ALERT 5: Can't queue an already queued task\\|task->m_is_queued == false\n");
	// f.graphics is never submitted, so the batch hasn't gone either and the highest token is
	// still k_no_work, which the failed condition spells as 18446744073709551615.
	EXPECT_DEATH(
		{
			async_alerts_to_stderr();
			executor_fixture f(true);
			compute_task task(0, 1);
			f.device.queue_task(&task);
			f.device.run_tasks(0, &f.graphics, 0xFFFFFFFF);
			fake_command_buffer waiter(f.device.get_root_queue(), &f.device);
			f.device.wait_for_task(&task, &waiter);
			waiter.submit();
		},
		"ALERT 5: Waiting for a batch that hasn't been submitted yet!\\|m_highest_work_token != "
		"\\(18446744073709551615UL\\) && m_highest_work_token >= work_token\n");
}
