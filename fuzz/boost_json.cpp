// Boost.JSON compiled here from its headers, so that the fuzzers' coverage
// and sanitizers reach into the parser too.
#include <boost/json/src.hpp>
