#pragma once
// The environment uniform block every draw binds next to the transform block: 80 bytes written
// from the environment in force (the default one, or the top of the pushed stack) and the light
// storage scale. The block lives in a streaming buffer, so it is rewritten every frame and
// whenever the device finds it stale.
#include <cstdint>

class gfx_buffer_streaming;

class environment_class
{
public:
	environment_class() { reset_to_default(); }
	void reset_to_default();

	// 0..9 distances, 10 the block's scalar, 11..13 a direction, 19..21 a colour, 24 an angle in
	// radians, 25 the block's last scalar; 14, 18 and 22 are unused and start unset.
	float v[26];
};

// Block size in bytes; bytes 60..79 are not written.
constexpr unsigned k_environment_block_bytes = 80;
constexpr unsigned k_environment_block_written_bytes = 60;

// Makes the block's buffer on the calling thread's device. Until then nothing is written: flush,
// push and pop only change the environment in force.
void OGL_environment_ubo_init();
// Writes the block from the environment in force.
void OGL_environment_flush();
void environment_push(const environment_class& env);
// Popping with nothing pushed is a fatal assertion.
void environment_pop();
// The block, written first when stale; null before OGL_environment_ubo_init. A block that is
// still stale after the write is a fatal assertion.
gfx_buffer_streaming* OGL_environment_get_ubo();
void OGL_assert_environment_ready();
// The environment in force.
const environment_class& OGL_environment_current();
// The 60 written bytes for env at storage scale s.
void OGL_environment_fill_block(const environment_class& env, float s, void volatile* dst);

// Tests: drops the buffer and the pushed environments and restores the default.
void OGL_environment_reset_for_tests();
