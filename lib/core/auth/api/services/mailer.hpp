#pragma once

// The sign-in code e-mail: its MIME message and its delivery over SMTP with
// STARTTLS and PLAIN authentication.

#include "lib/core/config/config.hpp"
#include "lib/core/support/timefmt.hpp"

#include <atomic>
#include <string>
#include <string_view>

namespace veltmark::auth::mailer {

/// The SMTP host and the sender are both set.
bool emailConfigured(const config::Config& cfg);

/// "HH:MM" of the time in the server's local zone.
std::string localClock(timefmt::TimePoint t);

std::string plainOTPEmail(std::string_view productName, std::string_view code, std::string_view expiresAt);
std::string htmlOTPEmail(std::string_view productName, std::string_view code, std::string_view expiresAt);

/// The whole message with CR LF line ends: five headers, then a
/// multipart/alternative body with a plain-text and an HTML part.
std::string buildOTPMessage(std::string_view from, std::string_view to, std::string_view productName,
                            std::string_view code, timefmt::TimePoint expiresAt, std::string_view boundary);

/// Sends the code to the address. Credentials go only over STARTTLS with a
/// verified certificate, or to a relay on the loopback interface. Throws
/// "send otp email: %w". Given `stop`, gives up within about a second of it
/// turning true, as a failed sending.
void sendOTPEmail(const config::Config& cfg, std::string_view to, std::string_view code,
                  timefmt::TimePoint expiresAt, const std::atomic<bool>* stop = nullptr);

} // namespace veltmark::auth::mailer
