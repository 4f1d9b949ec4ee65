#include <cstdio>

int main(int argc, char** argv)
{
	std::puts("Skyvane Installer: nothing more to do yet.");
	return 0;
}
