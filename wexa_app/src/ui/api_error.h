#pragma once

#include <QString>

#include <exception>

namespace wexa
{

class ApiException;

// The text of a failure for a toast on business, account and contact screens: a table of server
// codes for an ApiException, "网络异常：" and the failure's text for anything else.
QString apiError(const std::exception &error);
QString apiError(std::exception_ptr error);

// The text of a server refusal on the messaging screens.
QString apiErrorText(const ApiException &error);

// The plain text of any failure, as shown inside brackets after a friendly sentence.
QString failureText(const std::exception &error);

} // namespace wexa
