// Debug record of a render graph: reduced dependencies and the Mermaid flowcharts.
#include <gtest/gtest.h>

#include "core/OGL/OGL_graph_debug.h"

namespace {

typedef OGL_graph_node_type debug_nt;
typedef OGL_graph_resource_access debug_acc;

TEST(OGLGraphDebug, FrameExampleGivesEightLines)
{
	OGL_graph_debug_data d;
	d.add_subgraph(0, "Frame");
	d.add_node(0, OGL_node_none, 0, "scene", debug_nt::render_pass);
	d.add_node(1, OGL_node_none, 0, "post", debug_nt::group);
	// The second argument is the parent, so "tone" lies inside the group "post". The third is the
	// subgraph.
	d.add_node(2, 1, 0, "tone", debug_nt::compute_pass);
	d.add_resource(7, "colour", OGL_graph_resource_type::image);
	d.add_node_resource(0, 7);
	d.add_node_resource(2, 7);
	// Node 2 depends on node 0 through resource 7. Recording that both nodes use the resource is a
	// separate step.
	d.add_node_dependency(2, 0, 7, debug_acc::write);
	d.finalize();
	// Block numbers count the blocks as they open, while nid numbers are the node ids. The group
	// is node 1 but shows up as sid1 only because it is the second block; there is no nid1. The
	// brackets depend on the node type, and edges follow after the last block is closed.
	EXPECT_EQ(d.build_graph_description(0),
		"flowchart TD\n"
		"subgraph sid0 [\"Frame\"]\n"
		"\tnid0(\"scene\")\n"
		"subgraph sid1 [\"post\"]\n"
		"\tnid2{{\"tone\"}}\n"
		"end\n"
		"end\n"
		"\tnid0 --> nid2\n");
	// OGL_graph_none asks for all subgraphs, which here is the one. An unknown index gives the
	// header line alone.
	EXPECT_EQ(d.build_graph_description(OGL_graph_none), d.build_graph_description(0));
	EXPECT_EQ(d.build_graph_description(5), "flowchart TD\n");
	// The node asked for comes first, then its neighbour, then the edge. Here the brackets are
	// square whatever the node type.
	EXPECT_EQ(d.build_node_description(2),
		"flowchart LR\n"
		"\tnid2[\"tone\"]\n"
		"\tnid0[\"scene\"]\n"
		"\tnid0 -- \"colour\" -->nid2\n");
	// From the writer's side: the nodes that depend on it, each edge named by its resource.
	EXPECT_EQ(d.build_node_description(0),
		"flowchart LR\n"
		"\tnid0[\"scene\"]\n"
		"\tnid2[\"tone\"]\n"
		"\tnid0 -- \"colour\" -->nid2\n");
}

TEST(OGLGraphDebug, FinalizeKeepsOneDirectEdgePerWriter)
{
	OGL_graph_debug_data d;
	d.add_subgraph(0, "s");
	for (uint32_t i = 0; i < 4; i++)
		d.add_node(i, OGL_node_none, 0, "n" + std::to_string(i), debug_nt::custom_pass);
	// Node 1 writes two resources read by node 3: only the first edge stays.
	d.add_node_dependency(3, 1, 10, debug_acc::write);
	d.add_node_dependency(3, 1, 11, debug_acc::write);
	// Node 2 depends on 0 through 12, and so does 3: implied through 2, dropped.
	d.add_node_dependency(2, 0, 12, debug_acc::write);
	d.add_node_dependency(3, 0, 12, debug_acc::write);
	// A read_write dependency counts as a path too: 3 leads to 2 and 2 leads to 0, which makes the
	// direct edge from 3 to 0 redundant.
	d.add_node_dependency(3, 2, 13, debug_acc::read_write);
	d.finalize();
	const auto& deps = d.final_nodes[3].dependencies;
	// Of the four recorded edges of node 3, those through 10 and 13 remain. The size is asserted
	// because the lines below index into the list.
	ASSERT_EQ(deps.size(), 2u);
	EXPECT_EQ(deps[0].node, 1u);
	EXPECT_EQ(deps[0].resource, 10u);
	EXPECT_EQ(deps[1].node, 2u);
	EXPECT_EQ(d.final_nodes[2].dependencies.size(), 1u);
	// The recorded list is left whole.
	EXPECT_EQ(d.nodes[3].dependencies.size(), 4u);
	// A resource never added gives neither line nor edge; a lone node gives two lines.
	EXPECT_EQ(d.build_node_description(2), "flowchart LR\n\tnid2[\"n2\"]\n\tnid3[\"n3\"]\n");
	OGL_graph_debug_data lone;
	lone.add_subgraph(0, "s");
	lone.add_node(0, OGL_node_none, 0, "only", debug_nt::clear);
	EXPECT_EQ(lone.build_node_description(0), "flowchart LR\n\tnid0[\"only\"]\n");
}

TEST(OGLGraphDebug, MermaidNameStripsQuotes)
{
	// The inner quotes are dropped and a new pair is put around the result, so an empty name still
	// gives a valid label.
	EXPECT_EQ(OGL_graph_debug_data::mermaid_name("a \"b\" c"), "\"a b c\"");
	EXPECT_EQ(OGL_graph_debug_data::mermaid_name(""), "\"\"");
	EXPECT_TRUE(OGL_graph_debug_data::invalid_mermaid_char('"'));
	EXPECT_FALSE(OGL_graph_debug_data::invalid_mermaid_char('\''));
}

TEST(OGLGraphDebug, AsyncTasksSplitCommandBufferBlocks)
{
	OGL_graph_debug_data d;
	d.add_subgraph(0, "plain");
	d.add_subgraph(1, "async");
	d.add_node(0, OGL_node_none, 0, "a", debug_nt::clear);
	d.add_node(1, OGL_node_none, 1, "b", debug_nt::custom_pass);
	// The async task splits its subgraph: "b" falls into Command Buffer 0 and "c" into Command
	// Buffer 1, and the task itself gets no line. Subgraph 0 has no such task and so no command
	// buffer blocks. Block numbers run on across the subgraphs.
	d.add_node(2, OGL_node_none, 1, "wait", debug_nt::async_task);
	d.add_node(3, OGL_node_none, 1, "c", debug_nt::custom_pass);
	d.finalize();
	EXPECT_EQ(d.build_graph_description(OGL_graph_none),
		"flowchart TD\n"
		"subgraph sid0 [\"plain\"]\n"
		"\tnid0>\"a\"]\n"
		"end\n"
		"subgraph sid1 [\"async\"]\n"
		"subgraph sid2 [\"Command Buffer 0\"]\n"
		"\tnid1[\"b\"]\n"
		"end\n"
		"subgraph sid3 [\"Command Buffer 1\"]\n"
		"\tnid3[\"c\"]\n"
		"end\n"
		"end\n");
	EXPECT_EQ(d.build_graph_description(0).find("Command Buffer"), std::string::npos);
}

TEST(OGLGraphDebug, NestedGroupsEndingTogetherCloseBothBlocks)
{
	OGL_graph_debug_data d;
	d.add_subgraph(0, "s");
	d.add_subgraph(1, "t");
	d.add_node(0, OGL_node_none, 0, "outer", debug_nt::group);
	d.add_node(1, 0, 0, "inner", debug_nt::group);
	d.add_node(2, 1, 0, "leaf", debug_nt::custom_pass);
	// "after" has no parent, so two blocks must close before its line, one for inner and one for
	// outer. In the second subgraph "y" closes just one.
	d.add_node(3, OGL_node_none, 0, "after", debug_nt::custom_pass);
	d.add_node(4, OGL_node_none, 1, "open", debug_nt::group);
	d.add_node(5, 4, 1, "x", debug_nt::custom_pass);
	d.add_node(6, OGL_node_none, 1, "y", debug_nt::custom_pass);
	d.finalize();
	EXPECT_EQ(d.build_graph_description(OGL_graph_none),
		"flowchart TD\n"
		"subgraph sid0 [\"s\"]\n"
		"subgraph sid1 [\"outer\"]\n"
		"subgraph sid2 [\"inner\"]\n"
		"\tnid2[\"leaf\"]\n"
		"end\n"
		"end\n"
		"\tnid3[\"after\"]\n"
		"end\n"
		"subgraph sid3 [\"t\"]\n"
		"subgraph sid4 [\"open\"]\n"
		"\tnid5[\"x\"]\n"
		"end\n"
		"\tnid6[\"y\"]\n"
		"end\n");
}

} // namespace
