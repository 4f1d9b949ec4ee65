#pragma once
// The installer settings the install engine reads.
#include <string>

enum stg_platform : int
{
	stg_platform_all = 0,
	stg_platform_apl = 1,
	stg_platform_ibm = 2,
	stg_platform_lin = 3,
};

class stg_class
{
public:
	int platform = stg_platform_lin; // whose files are downloaded
	int server_index = 0;			 // download server of the direct manifest fetch
	int requested_tiles[36][18] = {};
	int available_tiles[36][18] = {};
	int installed_tiles[36][18] = {};
	double download_total = 0.0; // kilobytes
	double disk_total = 0.0;	 // kilobytes
	int fetch_count = 0;
	int delete_count = 0;
	int get_beta = 0; // preference "_get_beta": offer betas when non-zero
	int send_analytics = 0; // the user agreed to send usage analytics (1) or not (0)

	bool any_scenery_requested() const;
	bool any_scenery_originally() const;
};

extern stg_class stg;
