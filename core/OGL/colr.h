#pragma once
// The colour table shared by the drawing code: numbered RGB entries that shaders read
// from the environment block.

class colr_class
{
public:
	static constexpr int k_entries = 256;

	struct rgb
	{
		float r = 0.0f, g = 0.0f, b = 0.0f;
	};

	// Entries outside the table are ignored.
	void col_assign(int entry, float r, float g, float b);
	rgb get(int entry) const;

private:
	rgb m_table[k_entries];
};

extern colr_class colr;
