#pragma once
// The widget tree, as far as searches over it need: each widget's children in their
// stored order.
#include <vector>

#include <llvm/ADT/SmallVector.h>

class gui_widget
{
public:
	virtual ~gui_widget() = default;

	// Depth first, parent before children, children in stored order: appends every widget
	// for which pred holds. Each child search gets its own copy of the predicate.
	template <typename Pred> void find_if(Pred pred, llvm::SmallVectorImpl<gui_widget*>& out)
	{
		if (pred(this))
			out.push_back(this);
		for (gui_widget* child : m_children)
			if (child)
				child->find_if(pred, out);
	}

	std::vector<gui_widget*> m_children;
};
