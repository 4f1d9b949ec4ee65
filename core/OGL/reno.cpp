#include "core/OGL/reno.h"

#include "core/types/UTL_stat.h"

reno_class reno;

namespace {

UTL_stat s_tex_res(&reno.tex_res, "reno/tex_res", UTL_stat_tunable);
UTL_stat s_comp_texes(&reno.comp_texes, "reno/comp_texes", UTL_stat_tunable);

}  // namespace

// The options the texture loader reads need no derived state yet.
void reno_class::reno_init() {}
