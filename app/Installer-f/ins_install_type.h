#pragma once
// What an install flow does to the installation.
enum ins_install_type : int
{
	ins_install_new = 0,
	ins_install_update = 1,
	ins_install_scenery = 2,
};
