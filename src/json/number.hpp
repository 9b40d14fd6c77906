#pragma once
#include <string>

// Doubles as text, both built on the shortest digits that read back to the same
// double; a whole value keeps one decimal zero (2 -> 2.0).
namespace velmoran::json {

// As replies carry it: 12.34, 0.001234, 1234000.0; from 1e16 up and below 1e-5
// with an exponent (1e21, 1.5e-7). Finite values only.
std::string format_double(double d);

// As refusal texts show it: never an exponent (1e21 -> 1000000000000000000000.0).
std::string float_display(double d);

}  // namespace velmoran::json
