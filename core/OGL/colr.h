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

	// The load-time table.
	colr_class();

	// Entries outside 0..99 are left alone: nothing may write past the table.
	void col_assign(colr_enum e, float r, float g, float b);
	// Black outside the table.
	rgb get(colr_enum e) const;
	// The colour a drawing call uses: tinted for entries 0..9, alpha passed through.
	rgba resolve(colr_enum e, float alpha) const;
	// Entries 48..50 become entries 5..7 lit by entry 21.
	void set_lit_arc();

	// Red, green and blue tint factors at 0, 2 and 4; the rest unused.
	float header[12];
	rgb entries[k_entries];
};

extern colr_class colr;
