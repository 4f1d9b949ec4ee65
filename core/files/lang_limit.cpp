// Stand-in until the language tables exist: only English is offered, so a disc's
// language lines have nothing to limit.
#include "core/files/translate.h"

void UTL_limit_lang(const std::string&) {}
