/*
 * Builds the one-time code e-mail and hands it to an SMTP relay through libcurl. sendOTPEmail
 * checks the configuration and both addresses, has buildOTPMessage assemble a message with a plain
 * and an HTML part, and then lets libcurl pull that text through readUpload. The sending blocks
 * its thread until the relay has answered, the time limit is reached or the stop flag is seen. The
 * libcurl options point into local variables, so these must live until the transfer ends. Without
 * a relay host or a sender address nothing is sent and no error is raised.
 */
#include "lib/core/auth/api/services/mailer.hpp"

#include "lib/core/auth/api/services/security.hpp"
#include "lib/core/support/errors.hpp"
#include "lib/core/support/random.hpp"
#include "lib/core/support/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

namespace veltmark::auth::mailer {

namespace {

// Limits the whole sending, so a relay that hangs holds the calling thread for about this long at
// most.
constexpr long kSendTimeoutSeconds = 30;

std::string productNameOf(const config::Config& cfg) {
    std::string name = text::trimmed(cfg.app.name);
    return name.empty() ? "Veltmark" : name;
}

// Decides whether credentials may be sent without TLS. Only the text is compared and no name is
// resolved, so another name for this machine counts as remote and gets the stricter rule.
bool isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || text::startsWith(host, "127.");
}

// Holds a view and a read position, not a copy, so the message must outlive the transfer.
struct Upload {
    std::string_view data;
    std::size_t offset = 0;
};

// Called until it returns 0, which tells libcurl that the message is complete. With room for 16384
// bytes and a message of 20000, the calls return 16384, 3616 and then 0.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    std::size_t n = std::min(size * count, upload->data.size() - upload->offset);
    std::memcpy(buffer, upload->data.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// libcurl calls it about once a second while it waits, and at every step.
int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any value but 0 makes libcurl abort the transfer, which sendOTPEmail then reports as a
    // failed sending.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

} // namespace

// The port and the credentials are not looked at: a relay may work without a login.
bool emailConfigured(const config::Config& cfg) {
    return !text::trim(cfg.email.smtp.host).empty() && !text::trim(cfg.email.fromAddress).empty();
}

// Gives the time in the time zone of the server, without date or zone; seconds are cut off, so
// 09:05:59 becomes "09:05".
std::string localClock(timefmt::TimePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
    std::tm tm{};
    // Fills a local tm, unlike localtime, whose shared buffer could be overwritten by another
    // thread sending at the same time.
    localtime_r(&tt, &tm);
    return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

// Its lines already end in CR LF, as mail needs, so buildOTPMessage adds the text unchanged.
std::string plainOTPEmail(std::string_view productName, std::string_view code, std::string_view expiresAt) {
    return fmt::format("{} login code\r\n\r\nYour one-time code is {}.\r\n\r\nIt expires at {}.\r\n\r\n"
                       "If you did not request this code, ignore this email.",
                       productName, code, expiresAt);
}

// The three values are escaped because they land inside markup. The template is a format string,
// so a literal brace added to it, for example in a style block, must be doubled.
std::string htmlOTPEmail(std::string_view productName, std::string_view code, std::string_view expiresAt) {
    using security::htmlEscape;
    return fmt::format(R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="UTF-8"><meta name="viewport" content="width=device-width, initial-scale=1.0"><title>Your login code</title></head>
<body style="margin:0;padding:32px 16px;background:#f3f4f6;font-family:Inter,Arial,sans-serif;color:#111827;">
<div style="max-width:480px;margin:0 auto;background:#ffffff;border:1px solid #e5e7eb;border-radius:12px;padding:32px;">
<div style="display:flex;align-items:center;gap:10px;margin-bottom:24px;">
<div style="width:32px;height:32px;border-radius:8px;background:#111827;color:#ffffff;font-weight:800;font-size:16px;line-height:32px;text-align:center;">V</div>
<span style="font-weight:700;font-size:16px;">{0}</span>
</div>
<h1 style="margin:0 0 8px;font-size:22px;font-weight:700;">Your login code</h1>
<p style="margin:0 0 24px;font-size:14px;color:#4b5563;">Use this one-time code to finish signing in.</p>
<div style="margin:0 0 24px;padding:16px;background:#f9fafb;border:1px solid #e5e7eb;border-radius:10px;text-align:center;font-size:32px;font-weight:800;letter-spacing:10px;">{1}</div>
<p style="margin:0 0 16px;font-size:14px;color:#374151;">This code expires at <strong>{2}</strong>.</p>
<p style="margin:0;font-size:12px;color:#9ca3af;">If you did not request this code, you can safely ignore this email.</p>
</div>
<p style="max-width:480px;margin:16px auto 0;text-align:center;font-size:12px;color:#9ca3af;">Secure access for Veltmark.</p>
</body>
</html>)html",
                       htmlEscape(productName), htmlEscape(code), htmlEscape(expiresAt));
}

// The from and to texts enter the headers as they are, so the caller must have refused line breaks
// in them. The boundary must not occur in either part, or mail readers would cut the message
// there.
std::string buildOTPMessage(std::string_view from, std::string_view to, std::string_view productName,
                            std::string_view code, timefmt::TimePoint expiresAt, std::string_view boundary) {
    // Formatted once, so both parts show the same time.
    std::string clock = localClock(expiresAt);
    std::string message;
    message += fmt::format("From: {}\r\n", from);
    message += fmt::format("To: {}\r\n", to);
    message += "Subject: Your Veltmark login code\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += fmt::format("Content-Type: multipart/alternative; boundary={}\r\n", boundary);
    // This empty line ends the headers; anything added after it belongs to the body.
    message += "\r\n";
    message += fmt::format("--{}\r\n", boundary);
    message += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    // The plain part comes before the HTML one, because readers of multipart/alternative prefer
    // the last part they can show.
    message += plainOTPEmail(productName, code, clock);
    // The leading line break belongs to the delimiter: the plain text ends without one, and a
    // boundary counts only at the start of a line.
    message += fmt::format("\r\n--{}\r\n", boundary);
    message += "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    std::string html = htmlOTPEmail(productName, code, clock);
    // The template is written with bare line feeds; mail wants CR LF.
    std::string crlf;
    // Expects bare line feeds; a template that already held CR LF would come out with a doubled
    // CR.
    for (char c : html) {
        if (c == '\n') {
            crlf += "\r\n";
        } else {
            crlf.push_back(c);
        }
    }
    message += crlf;
    // The two dashes after the boundary mark the end of the last part.
    message += fmt::format("\r\n--{}--\r\n", boundary);
    return message;
}

// Every failure leaves as an error wrapped with "send otp email". The stop flag may be null, which
// means that the sending cannot be cut short; otherwise it must outlive the call.
void sendOTPEmail(const config::Config& cfg, std::string_view to, std::string_view code,
                  timefmt::TimePoint expiresAt, const std::atomic<bool>* stop) {
    try {
        if (!emailConfigured(cfg)) {
            return;
        }
        const std::string host = text::trimmed(cfg.email.smtp.host);
        const std::string& from = cfg.email.fromAddress;
        // A line break in an address would end its header line and let the rest pass as further
        // headers.
        if (from.find_first_of("\r\n") != std::string::npos || std::string_view(to).find_first_of("\r\n") != std::string_view::npos) {
            throw Error("address holds a line break");
        }
        // The recipient must parse, and its bare address goes into the envelope, while the To
        // header keeps the text as given.
        auto recipient = security::parseAddress(to);
        if (!recipient) {
            throw Error("recipient is not one mail address");
        }
        // Less strict than for the recipient: a sender that does not parse is used as configured,
        // only trimmed.
        std::string sender = security::parseAddress(from).value_or(text::trimmed(from));

        // A fresh random boundary makes a clash with the text of the message practically
        // impossible.
        std::string message = buildOTPMessage(from, to, productNameOf(cfg), code, expiresAt, random::hex(30));

        // libcurl's global set-up once, before any handle of any thread.
        static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        (void)curlReady;
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            throw Error("cannot start the SMTP client");
        }
        std::string url = host.find(':') != std::string::npos && host.front() != '['
                              ? fmt::format("smtp://[{}]:{}", host, cfg.email.smtp.port)
                              : fmt::format("smtp://{}:{}", host, cfg.email.smtp.port);
        bool loopback = isLoopbackHost(host);
        const bool withCredentials = !cfg.email.smtp.username.empty();

        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        // Sendings may run on several threads, where signal-based timeouts must not be used.
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kSendTimeoutSeconds);
        // STARTTLS whenever offered; a relay off this machine must offer it
        // before credentials are sent. Certificates are always verified.
        curl_easy_setopt(curl.get(), CURLOPT_USE_SSL,
                         withCredentials && !loopback ? static_cast<long>(CURLUSESSL_ALL)
                                                      : static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate also names the host, not just that it is valid.
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
        // Names the CA file to verify against instead of libcurl's default, for example for a
        // relay with a private CA.
        if (!cfg.email.smtp.caFile.empty()) {
            curl_easy_setopt(curl.get(), CURLOPT_CAINFO, cfg.email.smtp.caFile.c_str());
        }
        if (withCredentials) {
            curl_easy_setopt(curl.get(), CURLOPT_USERNAME, cfg.email.smtp.username.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, cfg.email.smtp.password.c_str());
            // Restricts the login to PLAIN, which only encodes the password and does not encrypt
            // it; this is why TLS is demanded above for a remote relay.
            curl_easy_setopt(curl.get(), CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
        }
        std::string mailFrom = "<" + sender + ">";
        curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, mailFrom.c_str());
        std::string rcpt = "<" + *recipient + ">";
        // libcurl does not copy the list, so it must stay alive until the transfer is over.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
            curl_slist_append(nullptr, rcpt.c_str()), curl_slist_free_all);
        curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());

        // Refers to message without copying it, so message must not change from here on.
        Upload upload{message};
        curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

        if (stop != nullptr) {
            // Progress calls are off by default; without this line checkStop would never run.
            curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, checkStop);
            // The cast only fits the option's untyped pointer; checkStop just reads the flag.
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
        }

        char errorBuffer[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
        CURLcode rc = curl_easy_perform(curl.get());
        if (rc != CURLE_OK) {
            // The buffer holds the more exact reason if libcurl wrote one; otherwise the general
            // text for the code is used.
            throw Error(errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
        }
    } catch (...) {
        rethrowWrapped("send otp email");
    }
}

} // namespace veltmark::auth::mailer
