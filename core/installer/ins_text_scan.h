#pragma once
// Checked number fields for the install engine's text files. The files come from the
// network, so a field is taken only when it is a whole number token; the lenient view
// scanners would turn "12x" or an empty field into a wrong value.
#include "core/files/ymap.h"

// Skips blanks, then reads a signed decimal integer token that ends at white space or
// the end of the data and fits an int. On failure returns false and leaves the cursor
// at the start of the token.
bool ins_scan_int(ymap_class& m, int& out);
// The same for a decimal number (optional sign, digits with an optional point, no
// exponent), read as TXT_dob_scan reads it.
bool ins_scan_decimal(ymap_class& m, double& out);
// Moves past the rest of the line and the line ends and blanks after it.
void ins_skip_line(ymap_class& m);
