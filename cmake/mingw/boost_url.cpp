// Boost.URL's compiled part, for builds where no prebuilt library exists.
#include <boost/url/src.hpp>
