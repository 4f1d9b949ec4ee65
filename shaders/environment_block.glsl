// The environment block every draw binds next to the transform block (80 bytes, 60 written).
// SKV_ENVIRONMENT_SET and SKV_ENVIRONMENT_BINDING place it (default set 0, binding 2).
#ifndef SKV_ENVIRONMENT_BLOCK_GLSL
#define SKV_ENVIRONMENT_BLOCK_GLSL

#ifndef SKV_ENVIRONMENT_SET
#define SKV_ENVIRONMENT_SET 0
#endif
#ifndef SKV_ENVIRONMENT_BINDING
#define SKV_ENVIRONMENT_BINDING 2
#endif

layout(std140, set = SKV_ENVIRONMENT_SET, binding = SKV_ENVIRONMENT_BINDING) uniform environment_block
{
	vec3 u_env_colour;
	float u_env_scalar;
	vec3 u_env_direction;
	float u_env_thousand;  // 1000
	int u_env_reserved;	   // 0
	float u_env_extra;
	float u_light_storage_scale;
	float u_light_storage_scale_inverse;
	vec3 u_env_angle;  // -cos a, sin a, a
};

#endif
