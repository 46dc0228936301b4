// HTTP statuses the phone protocol answers with or judges.
#pragma once

namespace HttpStatus {
constexpr int Ok = 200;
constexpr int BadRequest = 400;
constexpr int Unauthorized = 401;
constexpr int Forbidden = 403;
constexpr int NotFound = 404;
constexpr int MethodNotAllowed = 405;
constexpr int NotAcceptable = 406;
constexpr int ProxyAuthenticationRequired = 407;
constexpr int Conflict = 409;
// Retry later: another request of the sender is being handled.
constexpr int Locked = 423;
constexpr int ServerError = 500;
} // namespace HttpStatus
