#pragma once

#include <QString>

// Where the checkout and the build folder are, for the tests and benchmarks that start the
// programs, the probes and the tools. Only BuildPaths.cpp is compiled with the absolute paths:
// an object that carried them would differ between two clones of the same sources, and a second
// clone could then not reuse it from ccache.
namespace buildpaths {

// `relative` to the checkout, e.g. "tools/zarq-service".
QString source(const char* relative);

// `relative` to the build folder, e.g. "src/app/zarq".
QString binary(const char* relative);

} // namespace buildpaths
