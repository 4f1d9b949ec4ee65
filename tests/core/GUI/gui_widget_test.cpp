#include <gtest/gtest.h>

#include <string>

#include "core/GUI/gui_widget.h"

namespace {

struct named : gui_widget
{
	explicit named(std::string n) : name(std::move(n)) {}
	std::string name;
};

std::string names(const llvm::SmallVectorImpl<gui_widget*>& list)
{
	std::string out;
	for (gui_widget* w : list)
		out += static_cast<named*>(w)->name;
	return out;
}

TEST(GuiWidgetFindIf, DepthFirstParentBeforeChildrenInStoredOrder)
{
	named r("r"), a("a"), b("b"), a1("1"), a2("2"), b1("3");
	r.m_children = {&a, &b};
	a.m_children = {&a1, &a2};
	b.m_children = {&b1};

	llvm::SmallVector<gui_widget*, 8> out;
	r.find_if([](gui_widget*) { return true; }, out);
	EXPECT_EQ(names(out), "ra12b3");

	out.clear();
	r.find_if([](gui_widget* w) { return static_cast<named*>(w)->name.size() == 1 && isdigit(static_cast<named*>(w)->name[0]); }, out);
	EXPECT_EQ(names(out), "123");

	// Every child search starts from the parent's copy of the predicate: a predicate
	// that holds on its second call picks exactly the root's children.
	out.clear();
	r.find_if([n = 0](gui_widget*) mutable { return ++n == 2; }, out);
	EXPECT_EQ(names(out), "ab");
}

} // namespace
