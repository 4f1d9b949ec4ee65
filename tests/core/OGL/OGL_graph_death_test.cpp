// Every misuse of a render graph ends the process with its own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/OGL/OGL_graph.h"
#include "core/gfx/gfx_async_compute.h"
#include "core/types/reserve.h"
#include "graph_fixture.h"

using namespace graph_test;

namespace {

// The pieces as literal text, in this order on standard error.
std::string in_order(const std::vector<std::string>& pieces)
{
	// Joins the pieces with ".*", so other output may stand between them but their order must
	// hold: {"a|b", "c"} becomes "a\|b.*c". The separator is added only once re holds something,
	// so the pattern doesn't begin with one.
	std::string re;
	for (const std::string& p : pieces)
	{
		if (!re.empty())
			re += ".*";
		for (char c : p)
		{
			// Regex characters are escaped so that a piece matches as plain text. The alert texts
			// are full of "|", "(" and "["; an unescaped "|" would mean "either side" and let a
			// case pass on half of its text.
			if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
				re += '\\';
			re += c;
		}
	}
	return re;
}

// Builds the text of one alert as title, failed condition or message, and source file, joined by
// "|". No line number is part of it, so a check can move within its source file without breaking
// its case, but renaming the file or rewording the condition does break it.
std::string alert(const std::string& title, const std::string& detail, const std::string& file)
{
	return "ALERT: " + title + "|" + detail + "|" + file;
}

// The source file that raises the alert is part of the expected text, so a case also tells apart
// checks with the same title in different files. The build cases spell out "OGL_graph_build.cpp",
// which is a different file from the builder's own.
const char* const k_builder = "OGL_graph_builder.cpp";
const char* const k_nodes = "OGL_graph_builder_internal.cpp";
const char* const k_set = "OGL_graph_internal.cpp";
const char* const k_table = "OGL_graph_resource.cpp";
const char* const k_graph = "OGL_graph.cpp";

// Runs body with a subgraph active, which node creation requires. The cases that expect the
// "without a subgraph" text call the builder directly instead.
void in_subgraph(graph_env& e, const std::function<void()>& body) { e.b.encode_subgraph("main", false, nullptr, body); }

// A task that a wait node finds queued.
class death_queued_task : public gfx_async_compute_task
{
public:
	// The flag is set by hand, so the task counts as queued without ever being submitted anywhere.
	death_queued_task() : gfx_async_compute_task(1) { m_is_queued = true; }
	gfx_async_compute_images collect_resources() override { return {}; }
	gfx_async_compute_images encode_work(gfx_command_buffer*) override { return {}; }
};

// A one-subgraph graph over one custom node, nested in a group when asked; the node ends its
// command buffer when asked. With a task the node is a wait for it instead.
std::unique_ptr<OGL_graph> exec_graph(bool nested, bool ends, OGL_graph_resource_table_desc uses = {},
	OGL_graph_resources* res = new OGL_graph_resources, gfx_async_compute_task* task = nullptr)
{
	// The default for res is evaluated anew at each call, so two graphs don't share a resource set
	// unless the caller passes the same one.
	OGL_graph_node_descriptor d;
	// The leaf keeps id 1 whether or not it is nested; the group, when there is one, takes id 0.
	d.id = 1;
	d.name = "leaf";
	d.execute_result = ends ? 1 : 0;
	d.resource_table = std::make_unique<OGL_graph_resource_table>(res, uses);
	// The callback does nothing, because the cases test the checks the graph makes around a node
	// and not the work of the node.
	d.control_block.execute = [](gfx_command_buffer*, const OGL_graph_resource_table*) {};
	std::unique_ptr<OGL_graph_node> top;
	if (task)
	{
		// A wait node gets no resource table, so uses has no effect when a task is given.
		d.resource_table.reset();
		top = std::make_unique<OGL_async_task_node>(std::move(d), std::vector<gfx_async_compute_task*>{task});
	}
	else
		top = std::make_unique<OGL_custom_pass_graph_node>(std::move(d));
	if (nested)
	{
		OGL_graph_node_descriptor g;
		g.id = 0;
		g.name = "group";
		auto group = std::make_unique<OGL_group_graph_node>(std::move(g));
		// The leaf must be released to the group before top is reassigned. Without the release,
		// the assignment below would delete a node that the group still points to.
		group->add_child(top.release());
		top = std::move(group);
	}
	// Filled by push_back because a braced list would have to copy the unique_ptr, which can't be
	// done.
	std::vector<std::unique_ptr<OGL_graph_node>> nodes;
	nodes.push_back(std::move(top));
	std::vector<std::unique_ptr<OGL_graph_subgraph>> subs;
	// There is exactly one subgraph, so 0 is the one valid index for execute() and 1 is the first
	// bad one.
	subs.push_back(std::make_unique<OGL_graph_subgraph>("sub", std::move(nodes), nullptr));
	// The graph gets the same resource set as the leaf's table, so an image that a caller puts
	// into res beforehand is the one the table looks up during execution.
	return std::make_unique<OGL_graph>(res, nullptr, nullptr, std::move(subs));
}

// Builds on a device that adds textures to their providers, current while fn runs.
void build_on_storage_device(const std::function<void(skv_test::fake_storage_device&)>& fn)
{
	// The device lives on this stack frame, so whatever needs it, the build included, has to
	// happen inside fn.
	skv_test::fake_storage_device device;
	gfx_logical_device::set_tls_device(&device);
	device.come_to_life_once();
	fn(device);
}

// Declares a new transient image at each call and returns its index in the builder. A case that
// needs the same image twice has to keep the index.
uint32_t image(graph_env& e) { return e.b.add_image(graph_fixture::image_desc(), "img"); }

// Builds a graph whose one node samples a view or a mip tree declared over a view: an imported
// one, or one declared over a transient image (the build makes that one first, then refuses a
// view of it).
void build_over_view(graph_env& e, bool mip_tree, bool imported)
{
	build_on_storage_device([&](skv_test::fake_storage_device&) {
		auto tex = e.texture(gfx_render_surface_format::rgba8);
		// The import below passes a bare pointer, so tex and view are held here until the build is
		// over.
		auto view = tex->create_texture_view(0, 1, 0, 1, false, 0);
		// In the transient case the first view, over a plain image, is legal. Its index then
		// serves as the parent of a second view or mip tree.
		const uint32_t parent = imported ? e.b.import_image(view.get(), "imported view")
										 : e.b.build_image_view(image(e), gfx_render_surface_format::none);
		// Declaring a child over a view passes the builder without an alert; the refusal comes
		// from build(). A mip tree over a mip tree is different, since the builder already aborts
		// on the declaration.
		const uint32_t child = mip_tree ? e.b.build_mip_tree(parent, 0, 1, false)
										: e.b.build_image_view(parent, gfx_render_surface_format::none);
		// The node samples the child and not the parent, so the parent is reached only through the
		// child.
		in_subgraph(e, [&] {
			OGL_graph_compute_pass_descriptor d;
			d.sampled_images.push_back(child);
			e.b.create_compute_node(d, "r", graph_env::record());
		});
		e.b.build(0, nullptr, gfx_memory_pool_main);
	});
}

// Counts the entries of /proc/self/task, where Linux keeps one directory per thread: one entry
// gives true, two give false. Where the directory can't be read the answer is false, which leads
// to the slower death test style.
bool only_thread()
{
	std::error_code error;
	// The overload with an error code reports a missing directory through error instead of
	// throwing. The error is tested first, so the entries are counted only after a successful
	// open.
	auto tasks = std::filesystem::directory_iterator("/proc/self/task", error);
	return !error && std::distance(tasks, std::filesystem::directory_iterator()) == 1;
}

// One row of the table below. run gets a fresh environment in the child process and has to end
// that process; expected lists the texts in the order in which they must reach standard error.
struct death_case
{
	// Shown when the case fails, since all the rows share a single EXPECT_DEATH.
	const char* what;
	std::function<void(graph_env&)> run;
	std::vector<std::string> expected;
};

// The rows don't affect one another, because a row's changes to the thread's device or to the
// allocator die with its child process. In the threadsafe style the child runs this test again up
// to its own row, so the table must come out the same on each run.
TEST(GraphDeathTest, MisuseEndsTheProgramWithItsText)
{
	// Forking without re-running the program is many times faster, and safe while this is the
	// only thread.
	GTEST_FLAG_SET(death_test_style, only_thread() ? "fast" : "threadsafe");
	// Title and condition are already joined by "|" here, so the two cases that use this text add
	// "ALERT: " and the file themselves instead of calling alert().
	const std::string no_subgraph =
		"Trying to create a node without a subgraph active. Did you forget to call encode_subgraph()?|"
		"m_current_subgraph != OGL_graph_none";
	// This is the detail of an abort whose title is "gfx_abort called". It names
	// build_image_view() although the case that expects it calls build_mip_tree().
	const std::string other_than_image = "build_image_view() called with a resource that's not an image!";
	const death_case cases[] = {
		// declaring
		{"descriptor of no resource", [](graph_env& e) { e.b.get_image_descriptor(0); },
			{alert("Invalid image ref!", "image < m_resources.size()", k_builder)}},
		{"descriptor of a buffer",
			[](graph_env& e) { e.b.get_image_descriptor(e.b.add_buffer("buf", 4, gfx_buffer_usage_none)); },
			{alert("gfx_abort called", "Resource referenced by image must be a valid image ref", k_builder)}},
		{"view of no image", [](graph_env& e) { e.b.build_image_view(3, gfx_render_surface_format::none); },
			{alert("Added image view for an image that doesn't exit!", "m_resources.size() > image", k_builder)}},
		{"mip tree of no image", [](graph_env& e) { e.b.build_mip_tree(0, 0, 1, true); },
			{alert("Added image view for an image that doesn't exit!", "m_resources.size() > image", k_builder)}},
		{"view of a virtual image",
			[](graph_env& e) {
				// Importing the virtual image succeeds; it is the view over it that aborts.
				e.b.build_image_view(e.b.import_virtual_image({}, "v"), gfx_render_surface_format::none);
			},
			{alert("gfx_abort called", "build_image_view() called with a virtual image. This can't work!", k_builder)}},
		{"mip tree of a mip tree",
			[](graph_env& e) { e.b.build_mip_tree(e.b.build_mip_tree(image(e), 0, 1, true), 0, 1, true); },
			{alert("gfx_abort called", other_than_image, k_builder)}},
		{"data without deleter", [](graph_env& e) { e.b.add_data("d", &e, nullptr); },
			{alert("Data resource d has no deleter", "data == nullptr || deleter", k_builder)}},
		// nodes
		{"node without subgraph", [](graph_env& e) { e.b.create_clear_node({}, "c"); },
			{"ALERT: " + no_subgraph + "|" + k_builder}},
		{"last node without subgraph", [](graph_env& e) { e.b.get_last_node_in_graph(); },
			{"ALERT: " + no_subgraph + "|" + k_builder}},
		{"group that is no node",
			[](graph_env& e) {
				in_subgraph(e, [&] {
					// Set by hand, since encode_group() would give a valid index. No node has been
					// created yet, so 5 < m_nodes.size() fails as soon as the export node looks
					// for its parent.
					e.b.m_current_group = 5;
					e.b.create_export_node({}, "x");
				});
			},
			{alert("parent references an invalid node!", "m_current_group < m_nodes.size()", k_builder)}},
		{"outer group node after a nested group with members",
			[](graph_env& e) {
				// The nodes are created in the order outer, inner, "in inner", "in outer". For the
				// last one the builder checks the nodes back to outer and meets "in inner", whose
				// parent is inner. A group's own nodes therefore have to come before a nested
				// group that has members.
				in_subgraph(e, [&] {
					e.b.encode_group("outer", [&] {
						e.b.encode_group("inner", [&] { e.b.create_export_node({}, "in inner"); });
						e.b.create_export_node({}, "in outer");
					});
				});
			},
			{alert("Node order wrong! All previous nodes until the parent node need to have the same parent!",
				"(*iterator)->get_parent() == parent_node", k_builder)}},
		{"parent set twice",
			[](graph_env&) {
				OGL_graph_builder_group_node n(0, "n");
				// The first call is accepted even though the node becomes its own parent; it
				// leaves m_parent non-null, and that is what the second call trips over.
				n.set_parent(&n);
				n.set_parent(&n);
			},
			{alert("Node parent can't be already set", "m_parent == nullptr", k_nodes)}},
		{"wait in a group",
			[](graph_env& e) {
				// The group check is what ends this case, not the null task: outside a group a
				// wait node can be created with a null task, as the control block case for a wait
				// does.
				in_subgraph(e, [&] { e.b.encode_group("g", [&] { e.b.create_wait_for_task_node(nullptr); }); });
			},
			{alert("Can't nest wait for async tasks into a group!", "m_current_group == OGL_node_none", k_builder)}},
		{"task run in a group",
			[](graph_env& e) {
				in_subgraph(e, [&] { e.b.encode_group("g", [&] { e.b.create_execute_tasks_node(1); }); });
			},
			{alert("Can't nest execute async tasks into a group!", "m_current_group == OGL_node_none", k_builder)}},
		{"control block of no node", [](graph_env& e) { e.b.get_node_control_block(0); },
			{alert("Invalid node reference!", "node < m_nodes.size()", k_builder)}},
		{"control block of a clear",
			[](graph_env& e) {
				// The index is valid here, so the call gets past the range check of the case
				// before and fails on the node's type.
				in_subgraph(e, [&] { e.b.get_node_control_block(e.b.create_clear_node({}, "c")); });
			},
			{alert("Clear nodes can't have control blocks", "m_nodes[node]->get_type() != OGL_graph_node_type::clear",
				k_builder)}},
		{"control block of a wait",
			[](graph_env& e) {
				in_subgraph(e, [&] { e.b.get_node_control_block(e.b.create_wait_for_task_node(nullptr)); });
			},
			{alert("Async wait nodes can't have control blocks",
				"m_nodes[node]->get_type() != OGL_graph_node_type::async_task", k_builder)}},
		{"render-pass callback of no node",
			[](graph_env& e) { e.b.add_node_render_pass_callback(0, nullptr, nullptr); },
			{alert("Invalid node reference!", "node < m_nodes.size()", k_builder)}},
		{"render-pass callback of a compute node",
			[](graph_env& e) {
				// A compute node passes the range check and fails on its type, as callbacks are
				// accepted for render pass nodes alone.
				in_subgraph(e, [&] {
					e.b.add_node_render_pass_callback(e.b.create_compute_node({}, "c"), nullptr, nullptr);
				});
			},
			{alert("Only render pass nodes can have render pass callbacks",
				"m_nodes[node]->get_type() == OGL_graph_node_type::render_pass", k_builder)}},
		{"one resource, two accesses",
			[](graph_env& e) {
				in_subgraph(e, [&] {
					// A node records one access per resource. The image is entered once as sampled
					// and once as written, and the second entry finds the first already there. A
					// node that both reads and writes an image can't list it under two accesses.
					const uint32_t i = image(e);
					OGL_graph_compute_pass_descriptor c;
					c.sampled_images = {i};
					c.storage_images_write = {i};
					e.b.create_compute_node(c, "c");
				});
			},
			{alert("Resource was used multiple times with different access", "iterator == m_resource_descriptors.end()",
				k_nodes)}},
		{"view of an image neither uses",
			[](graph_env&) { OGL_graph_builder_group_node(0, "n").add_image_view(1, 0); },
			{alert("gfx_assert failed", "iterator != m_resource_descriptors.end()", k_nodes)}},
		// the resource set and tables
		{"lookup without entry", [](graph_env& e) { e.res.get_resource(3); },
			{alert("Render graph resource 3 has no entry", "it != m_entries.end()", k_set)}},
		{"null image", [](graph_env& e) { e.res.set_image(0, nullptr, "x"); },
			{alert("gfx_assert failed", "image", k_set)}},
		{"data without deleter in the set", [](graph_env& e) { e.res.set_data(0, &e, nullptr, "d"); },
			{alert("Data resource d has no deleter", "data == nullptr || deleter", k_set)}},
		{"no resource in a table", [](graph_env& e) { OGL_graph_resource_table(&e.res, {{OGL_resource_none, {}}}); },
			{alert("gfx_assert failed", "resource != OGL_resource_none", k_table)}},
		{"image of an unspecified virtual image",
			[](graph_env& e) {
				// The virtual image is registered under a name but never given a real image.
				// Building the table over it is allowed; get_image() is the call that fails, after
				// a line that names the image.
				e.res.set_virtual_image(2, {}, "later");
				OGL_graph_resource_table(&e.res, {{2, {acc::sampled, 0, 0}}}).get_image(2);
			},
			{"E/DAG: get_image(later) called but the underlying image is incomplete and unspecified",
				alert("gfx_assert failed", "resource.has_image", k_table)}},
		{"images without memory at the start",
			[](graph_env& e) {
				// A texture made with false has no memory. The check goes on past the first bad
				// image, so both "first" and "third" are named before the single alert. The image
				// between them has memory and shows that the check skips good entries.
				auto a = e.texture(gfx_render_surface_format::rgba8, false);
				auto b = e.texture(gfx_render_surface_format::rgba8, true);
				e.res.set_image(0, a.get(), "first");
				e.res.set_image(1, b.get(), "fine");
				e.res.set_image(2, a.get(), "third");
				e.res.begin();
			},
			{"E/DAG: Render graph image first has no storage and is incomplete!",
				"E/DAG: Render graph image third has no storage and is incomplete!",
				alert("Render graph pre-flight failed validation", "preflight_failed == false", k_set)}},
		{"images without memory in a node",
			[](graph_env& e) {
				// The same fault found per node: update() checks the images in the table before
				// the node runs and names them all before it ends the process. The node's name
				// comes from the last argument, hence "node node" in the expected text.
				auto a = e.texture(gfx_render_surface_format::rgba8, false);
				e.res.set_image(0, a.get(), "first");
				e.res.set_image(1, a.get(), "second");
				skv_test::fake_command_buffer cb(e.device.get_root_queue(), &e.device);
				OGL_graph_resource_table(&e.res, {{0, {acc::sampled, 0, 0}}, {1, {acc::write, 0, 6}}})
					.update(&cb, 1, "node");
			},
			{"E/DAG: Render graph image first has no storage and is incomplete!",
				"E/DAG: Render graph image second has no storage and is incomplete!",
				alert("Render graph node node pre-flight failed validation", "preflight_failed == false", k_table)}},
		{"more node storage than the first request",
			[](graph_env& e) {
				// The first request fixes the size of the node's block at 64 bytes. The second
				// asks for 128, and 128 <= 64 fails: the block doesn't grow, so a node has to ask
				// for its largest size first.
				OGL_graph_resource_table table(&e.res, {});
				bool created = false;
				table.get_node_storage_ptr(64, created);
				table.get_node_storage_ptr(128, created);
			},
			{alert("Node storage of 128 bytes asked for, but the node's block has 64", "size <= m_node_storage_size",
				k_table)}},
		{"node storage without memory",
			[](graph_env& e) {
				// Replaces the allocator with one that has no memory to give, so the first request
				// for a block fails. The change ends with the child process.
				UTL_reserve_set_allocator([](size_t) -> void* { return nullptr; });
				bool created = false;
				OGL_graph_resource_table(&e.res, {}).get_node_storage_ptr(64, created);
			},
			{alert("Couldn't allocate 64 bytes of node storage", "block != nullptr", k_table)}},
		// executing
		{"subgraph index at the count", [](graph_env&) { exec_graph(false, false)->execute(1); },
			{alert("Subgraph 1 doesn't exist (the graph has 1)", "subgraph < m_subgraphs.size()", k_graph)}},
		{"nested node ending the command buffer", [](graph_env&) { exec_graph(true, true)->execute(0); },
			{alert("Can't nest nodes that end command buffer execution!", "depth == 0", k_graph)}},
		{"nested wait for a queued task",
			[](graph_env&) {
				// Declared before the graph is made so that the task outlives it; the wait node
				// holds a plain pointer.
				death_queued_task task;
				// The middle arguments repeat the defaults because the task is the last parameter.
				// Inside the group the depth is no longer 0, so waiting for a queued task is
				// refused just like a custom node that ends the command buffer.
				exec_graph(true, true, {}, new OGL_graph_resources, &task)->execute(0);
			},
			{alert("Can't nest nodes that end command buffer execution!", "depth == 0", k_graph)}},
		{"active table after execution",
			[](graph_env&) {
				// A node at the top level may end the command buffer, so execute() returns
				// normally. The active table is set only while nodes run, and asking for it
				// afterwards fails.
				auto g = exec_graph(false, true);
				g->execute(0);
				g->get_active_resource_table();
			},
			{alert("Assertion failed", "m_active_resources", k_graph)}},
		{"null image for a virtual image", [](graph_env&) { exec_graph(false, false)->specify_image(0, nullptr); },
			{alert("Bindable image can't be NULL!", "image", k_graph)}},
		{"unspecified virtual image",
			[](graph_env&) {
				// The set is filled before the graph is made over it. The leaf samples image 0,
				// which never gets a real image through specify_image(), so the check before the
				// leaf runs ends the process.
				auto* res = new OGL_graph_resources;
				res->set_virtual_image(0, OGL_virtual_image_desc{gfx_render_surface_format::rgba8}, "virtual");
				exec_graph(false, false, {{0, {acc::sampled, gfx_texusage_sampler, OGL_layout_shader_read}}}, res)
					->execute(0);
			},
			{"E/DAG: Render graph image virtual has no storage and is incomplete!",
				alert("Render graph node leaf pre-flight failed validation", "preflight_failed == false", k_table)}},
		// building
		{"nothing to build", [](graph_env& e) { e.b.build(0, nullptr, gfx_memory_pool_main); },
			{alert("No nodes when building the graph. What are you trying to build here?", "!m_nodes.empty()",
				"OGL_graph_build.cpp")}},
		{"imported image lacking a usage",
			[](graph_env& e) {
				build_on_storage_device([&](skv_test::fake_storage_device&) {
					// The texture supports sampling alone, while the node below writes it as a
					// storage image. The build can't add a usage to a texture that already exists,
					// so it prints the required and the supported usage and then fails.
					auto tex = e.texture(gfx_render_surface_format::rgba8, true, gfx_texusage_sampler);
					const uint32_t img = e.b.import_image(tex.get(), "imported");
					in_subgraph(e, [&] {
						OGL_graph_compute_pass_descriptor d;
						d.storage_images_write.push_back(img);
						e.b.create_compute_node(d, "w", graph_env::record());
					});
					e.b.build(0, nullptr, gfx_memory_pool_main);
				});
			},
			{"Image imported requires usage '" + gfx_texture_usage_to_string(gfx_texusage_storage_image) +
					"' based on usage inside of the render graph, but only supports '" +
					gfx_texture_usage_to_string(gfx_texusage_sampler) + "'!\n",
				alert("Imported image doesn't support all of the usage flag required by the render graph!",
					"supported_usage == usage.usage", "OGL_graph_build.cpp")}},
		{"clearing an image in use",
			[](graph_env& e) {
				build_on_storage_device([&](skv_test::fake_storage_device&) {
					const uint32_t img = image(e);
					// The compute node writes the image before the clear node clears it, and only
					// the compute node has a predicate. Both complaints are printed before the
					// build gives up with one alert at the end, so the expected text holds them in
					// that order.
					in_subgraph(e, [&] {
						OGL_graph_compute_pass_descriptor d;
						d.storage_images_write.push_back(img);
						const uint32_t w = e.b.create_compute_node(d, "w", graph_env::record());
						e.b.get_node_control_block(w).predicate = [] { return true; };
						e.b.create_clear_node({{img, gfx_clear_value()}}, "clear");
					});
					e.b.build(0, nullptr, gfx_memory_pool_main);
				});
			},
			{"Image img is cleared by two nodes (clear and w), but one of them doesn't have a predicate"
			 "Clear node clear is clearing image img, but that image was already in use previously at w\n",
				alert("Render graph failed validation during contruction! Check stdout for more details",
					"failed_validation == false", "OGL_graph_build.cpp")}},
		{"view of an imported view", [](graph_env& e) { build_over_view(e, false, true); },
			{alert("gfx_abort called", "Can't build a texture view from a texture view!", "OGL_graph_build.cpp")}},
		{"mip tree of an imported view", [](graph_env& e) { build_over_view(e, true, true); },
			{alert("gfx_abort called", "Can't build a miptree view from a texture view!", "OGL_graph_build.cpp")}},
		{"view of a declared view", [](graph_env& e) { build_over_view(e, false, false); },
			{alert("gfx_abort called", "Can't build a texture view from a texture view!", "OGL_graph_build.cpp")}},
		{"mip tree of a declared view", [](graph_env& e) { build_over_view(e, true, false); },
			{alert("gfx_abort called", "Can't build a miptree view from a texture view!", "OGL_graph_build.cpp")}},
		{"data resource without data",
			[](graph_env& e) {
				build_on_storage_device([&](skv_test::fake_storage_device&) {
					// Null data without a deleter passes the builder, which asks for a deleter
					// only when there is data. The missing data is found when the build makes the
					// resource for the node that reads it.
					const uint32_t data = e.b.add_data("d", nullptr, nullptr);
					in_subgraph(e, [&] {
						OGL_graph_compute_pass_descriptor d;
						d.data_read.push_back(data);
						e.b.create_compute_node(d, "r", graph_env::record());
					});
					e.b.build(0, nullptr, gfx_memory_pool_main);
				});
			},
			{alert("gfx_assert failed", "descriptor->data", "OGL_graph_build.cpp")}},
		{"node whose parent made no executable node",
			[](graph_env& e) {
				build_on_storage_device([&](skv_test::fake_storage_device&) {
					in_subgraph(e, [&] {
						// A clear node with nothing to clear yields no executable node. The orphan
						// is made outside a group so that its parent is still null; otherwise
						// set_parent() would raise its own alert before the build could look up
						// the parent in its map.
						const uint32_t clear = e.b.create_clear_node({}, "empty clear");
						const uint32_t orphan = e.b.create_compute_node({}, "orphan", graph_env::record());
						e.b.m_nodes[orphan]->set_parent(e.b.m_nodes[clear]);
					});
					e.b.build(0, nullptr, gfx_memory_pool_main);
				});
			},
			{alert("Couldn't find parent for node!", "iterator != node_map.end()", "OGL_graph_build.cpp")}},
		{"second build",
			[](graph_env& e) {
				build_on_storage_device([&](skv_test::fake_storage_device&) {
					// The first build needs a node, or it would end with the "No nodes" text
					// instead.
					in_subgraph(e, [&] { e.b.create_compute_node({}, "n", graph_env::record()); });
					// The caller owns the graph that build() returns. Deleting it doesn't make the
					// builder usable again.
					delete e.b.build(0, nullptr, gfx_memory_pool_main);
					e.b.build(0, nullptr, gfx_memory_pool_main);
				});
			},
			{alert("A graph builder builds only once", "!m_built", "OGL_graph_build.cpp")}},
	};
	// The body runs in the child process, and the parent compares the child's standard error with
	// the pattern. Alerts are sent there before the environment is made, so none is missed. A
	// failing row doesn't stop the loop, and the rows after it still run.
	for (const death_case& c : cases)
		EXPECT_DEATH(
			{
				alerts_to_stderr();
				graph_env e;
				c.run(e);
			},
			in_order(c.expected))
			<< c.what;
}

} // namespace
