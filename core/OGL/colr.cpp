#include "core/OGL/colr.h"

namespace {

constexpr float n(int v) { return float(v) / 255.0f; }

struct row
{
	int index;
	colr_class::rgb value;
};

// Every entry not listed is black: the lit copies, the pulsing set and the GUI slot start so.
constexpr row k_load_table[] = {
	{0, {1, 1, 1}},
	{1, {1, 0.2f, 0.2f}},
	{2, {1, 1, 0.2f}},
	{3, {0, 0.8f, 0}},
	{4, {0.4f, 0.4f, 1}},
	{8, {0.7f, 0.7f, 0.7f}},
	{22, {n(14), n(16), n(16)}},
	{23, {n(0), n(129), n(179)}},
	{24, {n(179), n(188), n(189)}},
	{25, {n(179), n(188), n(189)}},
	{26, {n(6), n(155), n(206)}},
	{27, {n(1), n(92), n(125)}},
	{28, {n(15), n(181), n(232)}},
	{29, {n(41), n(47), n(54)}},
	{30, {n(6), n(7), n(7)}},
	{31, {n(21), n(25), n(26)}},
	{32, {n(35), n(40), n(46)}},
	{33, {n(73), n(80), n(87)}},
	{34, {n(108), n(117), n(125)}},
	{35, {n(150), n(54), n(114)}},
	{36, {n(137), n(149), n(155)}},
	{37, {n(186), n(65), n(69)}},
	{38, {n(119), n(198), n(247)}},
	{39, {n(29), n(160), n(242)}},
	{40, {n(22), n(120), n(181)}},
	{41, {n(41), n(171), n(226)}},
	{42, {n(251), n(176), n(59)}},
	{43, {n(237), n(30), n(121)}},
	{44, {1, 1, 1}},
	{45, {n(131), n(195), n(239)}},
	{46, {n(239), n(238), n(131)}},
	{47, {n(131), n(239), n(144)}},
	{51, {1, 1, 1}},
	{52, {0.4f, 1, 0.4f}},
	{53, {1, 0.4f, 0.4f}},
	{54, {1, 1, 0.6f}},
	{55, {0.7f, 0.7f, 1}},
	{56, {1, 0.5f, 0}},
	{57, {0.8f, 0.8f, 0.8f}},
	{58, {0, 1, 0}},
	{59, {1, 0.2f, 0.2f}},
	{60, {1, 1, 0.2f}},
	{61, {0.4f, 0.4f, 1}},
	{62, {0.5f, 0.3f, 0}},
	{63, {0.5f, 0.5f, 0.5f}},
	{64, {0, 0.6f, 0}},
	{65, {0.6f, 0.2f, 0}},
	{66, {1, 1, 0}},
	{67, {0.2f, 0.2f, 0.8f}},
	{68, {1, 0.4f, 0}},
	{69, {0.2f, 0.2f, 0.2f}},
	{70, {0, 0.2f, 0}},
	{71, {1, 0, 0}},
	{72, {0.6f, 0.6f, 0}},
	{73, {0.15f, 0.15f, 0.6f}},
	{74, {1, 0.9f, 0.4f}},
	{76, {0, 0.1f, 0}},
	{77, {1, 0.4f, 1}},
	{78, {0.5f, 0, 0.5f}},
	{79, {1, 0, 1}},
	{80, {0, 1, 1}},
	{81, {1, 1, 0}},
	{88, {n(216), n(199), n(255)}},
	{91, {0.2f, 1, 0}},
	{92, {0.568f, 0.855f, 1}},
	{93, {0.839f, 0.929f, 0.992f}},
	{94, {0.094f, 0.365f, 0.486f}},
	{95, {0.196f, 0.314f, 0.353f}},
	{96, {0.956f, 0.396f, 0.329f}},
	{97, {0.98f, 0.827f, 0.454f}},
	{98, {0.882f, 0.635f, 0.02f}},
	{99, {0.95f, 0.4f, 0.16f}},
};

}  // namespace

colr_class colr;

colr_class::colr_class() : header{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, entries{}
{
	for (const row& r : k_load_table)
		entries[r.index] = r.value;
}

void colr_class::col_assign(colr_enum e, float r, float g, float b)
{
	if (e < 0 || e >= k_entries)
		return;
	entries[e] = rgb{r, g, b};
}

colr_class::rgb colr_class::get(colr_enum e) const
{
	if (e < 0 || e >= k_entries)
		return rgb{};
	return entries[e];
}

colr_class::rgba colr_class::resolve(colr_enum e, float alpha) const
{
	const rgb c = get(e);
	if (e >= 0 && e <= k_last_tinted)
		return rgba{c.r * header[0], c.g * header[2], c.b * header[4], alpha};
	return rgba{c.r, c.g, c.b, alpha};
}

void colr_class::set_lit_arc()
{
	const rgb lit = entries[21];
	for (int i = 0; i < 3; ++i)
	{
		const rgb base = entries[5 + i];
		entries[48 + i] = rgb{base.r * lit.r, base.g * lit.g, base.b * lit.b};
	}
}
