#pragma once
// Periodic wrap: brings v into [lo, hi] by adding or subtracting del.
// A NaN (or infinite) value, bound or period ends the program through the NaN guard,
// since a non-finite value would loop for ever.

double dobwrap(double v, double lo, double hi, double del);
