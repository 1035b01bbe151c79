#pragma once

#include <QString>

namespace wexa
{

class ApiException;

// The sentence shown for a refused friend search or request.
QString friendError(const ApiException &error);

} // namespace wexa
