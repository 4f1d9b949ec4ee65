// Executing a graph's subgraphs on the recording backend: command buffers, counts, predicates,
// phases and the active resource table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "core/gfx/gfx_async_compute.h"
#include "graph_fixture.h"

using namespace graph_test;
using skv_test::fake_command_buffer;

namespace {

// Remembers the phases it was asked to activate.
class exec_phase_view : public gfx_aliasing_storage_view
{
public:
	explicit exec_phase_view(gfx_logical_device* device)
		: gfx_aliasing_storage_view(device, "view", gfx_aliasing_storage_view_desc())
	{
	}
	// Each call adds one entry, in call order, so a test compares the whole sequence and notices a
	// repeated or missing phase.
	bool activate_phase(unsigned phase, gfx_command_buffer*) override
	{
		phases.push_back(phase);
		return false;
	}
	std::vector<unsigned> phases;
};

// Builds nodes by hand: leaf and group make them, make_graph wraps them into one graph, and the
// callbacks write to log and tables while the graph executes. The leaves' tables point at res,
// whereas the graph itself is handed a separate, empty resource set.
struct GraphExecute : graph_fixture
{
	typedef std::vector<std::unique_ptr<OGL_graph_node>> node_list;

	// A leaf that logs its callbacks as "<name> setup|run|teardown"; its setup also logs the
	// barrier batches recorded so far on the command buffer, as "<name> setup after <n>".
	std::unique_ptr<OGL_graph_node> leaf(uint32_t id, const std::string& name, uint32_t result = 0,
		uint32_t count = 1, bool run = true, OGL_graph_resource_table_desc uses = {})
	{
		OGL_graph_node_descriptor d;
		d.id = id;
		d.name = name;
		d.execute_result = result;
		// Kept as a flag of its own because the setup callback runs after uses has gone out of
		// scope. Leaves without uses log no barrier count.
		const bool show_barriers = !uses.empty();
		d.resource_table = std::make_unique<OGL_graph_resource_table>(&res, uses);
		// The count is read while the callback runs, so "x setup after 1" also proves that the
		// node's own barrier was recorded before its setup callback.
		d.control_block.setup = [this, name, show_barriers](gfx_command_buffer* cb, const OGL_graph_resource_table*) {
			log.push_back(name + " setup" +
				(show_barriers
						? " after " + std::to_string(static_cast<fake_command_buffer*>(cb)->barriers.size())
						: ""));
		};
		d.control_block.teardown = [this, name](gfx_command_buffer*, const OGL_graph_resource_table*) {
			log.push_back(name + " teardown");
		};
		// The graph is reached through this at run time, because it does not exist yet while the
		// leaves are being made.
		d.control_block.execute = [this, name](gfx_command_buffer*, const OGL_graph_resource_table* t) {
			log.push_back(name + " run");
			tables.push_back(graph->get_active_resource_table() == t);
		};
		d.control_block.execute_count = [count](const OGL_graph_resource_table*) { return count; };
		d.control_block.predicate = [run] { return run; };
		return std::make_unique<OGL_custom_pass_graph_node>(std::move(d));
	}

	std::unique_ptr<OGL_graph_node> group(uint32_t id, node_list children, uint32_t count = 1, bool run = true)
	{
		OGL_graph_node_descriptor d;
		d.id = id;
		d.name = "group";
		d.control_block.execute_count = [count](const OGL_graph_resource_table*) { return count; };
		d.control_block.predicate = [run] { return run; };
		auto g = std::make_unique<OGL_group_graph_node>(std::move(d));
		// After release the list no longer deletes the child; the group has the pointer from here
		// on.
		for (auto& c : children)
			g->add_child(c.release());
		return g;
	}

	// One graph over the given subgraphs (each a list of top-level nodes).
	void make_graph(std::vector<node_list> subgraphs, gfx_aliasing_storage_view* view = nullptr)
	{
		std::vector<std::unique_ptr<OGL_graph_subgraph>> list;
		for (auto& nodes : subgraphs)
			list.push_back(std::make_unique<OGL_graph_subgraph>("sub", std::move(nodes), nullptr));
		graph = std::make_unique<OGL_graph>(new OGL_graph_resources, nullptr, view, std::move(list));
	}

	// One number per command buffer the device made, in order of creation: {1, 1} means two
	// buffers, each submitted exactly once.
	std::vector<int> submits() const
	{
		std::vector<int> s;
		for (fake_command_buffer* cb : device.command_buffers_made)
			s.push_back(cb->submits);
		return s;
	}

	std::vector<std::string> log;
	std::vector<bool> tables;
	// Declared last so that it is destroyed first: the nodes' callbacks refer to log and tables
	// through this.
	std::unique_ptr<OGL_graph> graph;
};

TEST_F(GraphExecute, EndingNodeSplitsTheCommandBuffer)
{
	node_list nodes;
	// The third argument becomes execute_result. With 1 the command buffer ends after this node; b
	// and c keep the default 0 and share the next buffer.
	nodes.push_back(leaf(0, "a", 1));
	nodes.push_back(leaf(1, "b"));
	nodes.push_back(leaf(2, "c"));
	std::vector<node_list> subs;
	subs.push_back(std::move(nodes));
	make_graph(std::move(subs));
	graph->execute(0);
	EXPECT_EQ(submits(), (std::vector<int>{1, 1}));
	ASSERT_EQ(device.command_buffers_made.size(), 2u);
	// The subgraph's marker is closed before the first buffer is submitted, so pushes and pops
	// balance within that buffer.
	EXPECT_EQ(device.command_buffers_made[0]->markers, (std::vector<std::string>{"push sub", "pop"}));
	EXPECT_EQ(log.size(), 9u);
	// Each run saw its own table; outside a node there is none (fatal, see the death tests).
	EXPECT_EQ(tables, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(device.get_active_command_buffer(), nullptr);
}

TEST_F(GraphExecute, CountsRepeatRunsAndChildren)
{
	// Each pass of the group runs every child with its own barriers: x writes the image, y
	// samples it.
	auto tex = texture(gfx_render_surface_format::rgba8);
	res.set_image(5, tex.get(), "img");
	node_list children;
	children.push_back(leaf(1, "x", 0, 1, true, {{5, {acc::write, gfx_texusage_storage_image, OGL_layout_general}}}));
	children.push_back(
		leaf(3, "y", 0, 1, true, {{5, {acc::sampled, gfx_texusage_sampler, OGL_layout_shader_read}}}));
	node_list nodes;
	// A count of 3 repeats only the run: the expected log has one setup, three runs and one
	// teardown for this leaf.
	nodes.push_back(leaf(0, "a", 0, 3));
	// A count of 2 on the group repeats its children in full, setup and teardown included. With
	// one barrier per child and pass, the counts logged by x, y, x, y are 1, 2, 3, 4.
	nodes.push_back(group(2, std::move(children), 2));
	std::vector<node_list> subs;
	subs.push_back(std::move(nodes));
	make_graph(std::move(subs));
	graph->execute(0);
	EXPECT_EQ(log, (std::vector<std::string>{"a setup", "a run", "a run", "a run", "a teardown", "x setup after 1",
					   "x run", "x teardown", "y setup after 2", "y run", "y teardown", "x setup after 3", "x run",
					   "x teardown", "y setup after 4", "y run", "y teardown"}));
	EXPECT_EQ(submits(), (std::vector<int>{1}));
	fake_command_buffer* cb = device.command_buffers_made[0];
	// The group's marker is pushed once around both passes, not once per pass, and the leaves push
	// none.
	EXPECT_EQ(cb->markers, (std::vector<std::string>{"push sub", "push group", "pop", "pop"}));
	std::vector<gfx_texture_layout> layouts;
	for (const gfx_barrier_data& batch : cb->barriers)
	{
		// An ASSERT, because the lines below index the first transition.
		ASSERT_EQ(batch.transitions.size(), 1u);
		EXPECT_EQ(batch.transitions[0].first, tex.get());
		layouts.push_back(batch.transitions[0].second);
	}
	EXPECT_EQ(layouts, (std::vector<gfx_texture_layout>{OGL_layout_general, OGL_layout_shader_read,
						   OGL_layout_general, OGL_layout_shader_read}));
}

// A task the wait node finds queued; waiting for it needs nothing of the device.
class exec_queued_task : public gfx_async_compute_task
{
public:
	// Queued from the start; a test clears the flag by hand to get a task that needs no wait.
	exec_queued_task() : gfx_async_compute_task(1) { m_is_queued = true; }
	gfx_async_compute_images collect_resources() override { return {}; }
	gfx_async_compute_images encode_work(gfx_command_buffer*) override { return {}; }
};

TEST_F(GraphExecute, WaitingForATaskEndsTheCommandBuffer)
{
	exec_queued_task queued;
	exec_queued_task done;
	done.m_is_queued = false;
	auto wait = [](uint32_t id, gfx_async_compute_task* task) {
		OGL_graph_node_descriptor d;
		d.id = id;
		d.name = "Wait for Compute";
		// Both wait nodes ask for the command buffer to end, yet only the one whose task is queued
		// does so.
		d.execute_result = 1;
		d.control_block.execute = [](gfx_command_buffer*, const OGL_graph_resource_table*) {};
		return std::make_unique<OGL_async_task_node>(std::move(d), std::vector<gfx_async_compute_task*>{task});
	};
	node_list nodes;
	nodes.push_back(leaf(0, "a"));
	nodes.push_back(wait(1, &done));  // nothing to wait for: the command buffer goes on
	nodes.push_back(leaf(2, "b"));
	nodes.push_back(wait(3, &queued));
	nodes.push_back(leaf(4, "c"));
	std::vector<node_list> subs;
	subs.push_back(std::move(nodes));
	make_graph(std::move(subs));
	graph->execute(0);
	// The first buffer holds a, both waits and b; the second holds c.
	EXPECT_EQ(submits(), (std::vector<int>{1, 1}));
	EXPECT_EQ(log, (std::vector<std::string>{"a setup", "a run", "a teardown", "b setup", "b run", "b teardown",
					   "c setup", "c run", "c teardown"}));
}

TEST_F(GraphExecute, SkippedNodesStillActivateTheirPhase)
{
	// The handle keeps the view alive to the end of the test, so its phases can still be read
	// after the graph has run.
	auto hold = gfx_object_handle<exec_phase_view>::adopt(new exec_phase_view(&device));
	exec_phase_view* view = hold.get();
	node_list children;
	children.push_back(leaf(1, "x"));
	node_list nodes;
	// The predicate is false for the group as a whole, so its child must not run either.
	nodes.push_back(group(0, std::move(children), 1, false));
	nodes.push_back(leaf(2, "b", 0, 1, false));
	std::vector<node_list> subs;
	subs.push_back(std::move(nodes));
	// A second subgraph without nodes, executed below by its index 1.
	subs.emplace_back();
	make_graph(std::move(subs), view);

	graph->execute(1);  // empty: nothing opened
	EXPECT_TRUE(device.command_buffers_made.empty());
	graph->execute(0);  // all skipped: one command buffer still goes out
	EXPECT_EQ(submits(), (std::vector<int>{1}));
	EXPECT_TRUE(log.empty());
	// The group has id 0 and the leaf id 2. Child 1 is absent: a skipped group activates its own
	// phase but does not go through its children.
	EXPECT_EQ(view->phases, (std::vector<unsigned>{0, 2}));
}

} // namespace
