#pragma once
#include <cstdint>

class gfx_query;

// The GPU timestamps of a pass: the query set and the slots written at its start and end.
struct gfx_timestamp_entry
{
	gfx_query* query = nullptr;
	uint32_t first_slot = 0;
	uint32_t second_slot = 0;
	// Render passes take two more: the start and the end of their shading work.
	uint32_t third_slot = 0;
	uint32_t fourth_slot = 0;
};

// Up to eight timestamp entries, kept inline so that records stay plain bytes.
struct gfx_timestamp_entries
{
	static constexpr uint32_t k_capacity = 8;
	gfx_timestamp_entry entries[k_capacity];
	uint32_t count = 0;

	bool push_back(const gfx_timestamp_entry& e)
	{
		if (count == k_capacity)
			return false;
		entries[count++] = e;
		return true;
	}
};
