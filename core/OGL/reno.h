#pragma once
// The global rendering options, each bound to the tunable of its name. Only the options the
// texture loader reads exist so far.

class reno_class
{
public:
	virtual ~reno_class() = default;

	// Once at start-up, after the options were read.
	void reno_init();

	int tex_res = 5;	 // "reno/tex_res": texture resolution level 0..5 (5 full size)
	int comp_texes = 0;	 // "reno/comp_texes": prefer DDS files to PNG files
};

extern reno_class reno;
