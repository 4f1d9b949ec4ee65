#pragma once
// The colour table: drawing calls name colours by number and pass alpha separately. Entries 0..9
// are tinted by the header's factors whenever a drawing call resolves them; the others are used as
// stored. A few entries are rewritten while the program runs (the pulsing set 82..87, the GUI
// colour slot 89, the lit copies 48..50).
typedef int colr_enum;

class colr_class
{
public:
	static constexpr int k_entries = 100;
	static constexpr int k_last_tinted = 9;

	struct rgb
	{
		float r = 0.0f, g = 0.0f, b = 0.0f;
	};
	struct rgba
	{
		float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
	};

	// The load-time table, built at compile time so that static initialisers of other units
	// already read it filled.
	constexpr colr_class();

	// Entries outside 0..99 are left alone: nothing may write past the table.
	void col_assign(colr_enum e, float r, float g, float b);
	// Black outside the table.
	constexpr rgb get(colr_enum e) const { return e < 0 || e >= k_entries ? rgb{} : entries[e]; }
	// The colour a drawing call uses: tinted for entries 0..9, alpha passed through.
	constexpr rgba resolve(colr_enum e, float alpha) const
	{
		const rgb c = get(e);
		if (e >= 0 && e <= k_last_tinted)
			return rgba{c.r * header[0], c.g * header[2], c.b * header[4], alpha};
		return rgba{c.r, c.g, c.b, alpha};
	}
	// Entries 48..50 become entries 5..7 lit by entry 21.
	void set_lit_arc();

	// Red, green and blue tint factors at 0, 2 and 4; the rest unused.
	float header[12];
	rgb entries[k_entries];
};

extern constinit colr_class colr;

#include "core/OGL/colr_table.h"
